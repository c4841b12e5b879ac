// The sheet in which the user types the address of a device that discovery does not
// find, above the addresses added so far, each with the state the core reports for it.
// A window-modal dialog over the main window: Return adds, Escape cancels. An added
// address stays in view, in its row, until the core reports its outcome: found closes the
// sheet a moment later; after a failure the sheet stays, the row saying what went wrong.
#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <optional>

#include "bridge/events.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace views {

class SymbolView;

struct AddDeviceState {
    // The manual addresses in the order they were added, each with its reported state.
    std::vector<bridge::ManualAddressStatus> addresses;
    friend bool operator==(const AddDeviceState &, const AddDeviceState &) = default;
};

struct AddDeviceActions {
    // Adds the text as typed; answers the problem to show, or none when it was added.
    std::function<std::optional<QString>(const QString &)> add;
    std::function<void(const std::string &)> remove;
};

class AddressRow : public QWidget {
    Q_OBJECT
public:
    AddressRow(const bridge::ManualAddressStatus &status, std::function<void()> remove,
               QWidget *parent = nullptr);
    void setStatus(const bridge::ManualAddressStatus &status);
    // The status line under the address.
    static QString description(const bridge::ManualAddressStatus &status);
    QPushButton *removeButton() const { return remove_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    bridge::ManualAddressStatus status_;
    SymbolView *icon_;
    QLabel *address_;
    QLabel *description_;
    QPushButton *remove_;
};

class AddDeviceSheet : public QDialog {
    Q_OBJECT
public:
    AddDeviceSheet(const AddDeviceState &state, AddDeviceActions actions, QWidget *parent = nullptr);
    void setState(const AddDeviceState &state);

    // Hands the text to `add`: when it was added, empties the field and waits for the
    // address's outcome; else shows the problem.
    void submit();
    // How long "found" stays in view before the sheet closes.
    static constexpr int found_close_ms = 1200;

    QLineEdit *field() const { return field_; }
    QLabel *problemLabel() const { return problem_; }
    QPushButton *addButton() const { return add_; }
    QPushButton *cancelButton() const { return cancel_; }
    QList<AddressRow *> rows() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void show_outcome();

    AddDeviceActions actions_;
    // The address added last from this sheet, until the core reports how it went.
    std::optional<std::string> awaited_;
    bool added_ = false;  // something was added: "Cancel" became "Done"
    AddDeviceState state_;
    QLabel *title_;
    QLabel *intro_;
    QLabel *field_title_;
    QLineEdit *field_;
    QLabel *problem_;
    QWidget *list_;
    QVBoxLayout *rows_;
    std::map<std::string, AddressRow *> by_address_;
    QPushButton *cancel_;
    QPushButton *add_;
};

}  // namespace views
