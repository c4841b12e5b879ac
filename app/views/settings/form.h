// The grouped form the settings pages are made of: sections (an optional header, a card of
// rows split by thin lines, an optional footer), rows with a title and a description
// below it beside their control, and a segmented choice. Plus the one rule by which every
// control edits the settings.
#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>
#include <vector>

#include "model/settings.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace views {

class Card;
class Switch;

// The position of `value` among a choice's values (the entries of its picker or segments),
// -1 when it is none of them.
template <typename T, std::size_t N>
int index_of(const T (&values)[N], const T &value) {
    for (std::size_t i = 0; i < N; ++i)
        if (values[i] == value) return int(i);
    return -1;
}

// Every control that edits the settings goes through here: a copy of the settings in
// force with one change is handed to the update closure (which ignores a copy equal to
// the settings in force). Nothing is kept back for an apply button. The copy is kept as
// the settings in force until the next state arrives, so that a second change made before
// the model answers starts from the first rather than undoing it.
class SettingRule {
public:
    explicit SettingRule(std::function<void(const model::AppSettings &)> update)
        : update_(std::move(update)) {}
    const model::AppSettings &settings() const { return settings_; }
    void setSettings(const model::AppSettings &settings) { settings_ = settings; }

    void change(const std::function<void(model::AppSettings &)> &edit) {
        model::AppSettings next = settings_;
        edit(next);
        settings_ = next;
        if (update_) update_(next);
    }
    template <typename T>
    void set(T model::AppSettings::*field, const T &value) {
        change([&](model::AppSettings &s) { s.*field = value; });
    }

private:
    std::function<void(const model::AppSettings &)> update_;
    model::AppSettings settings_;
};

// A titled group of rows on a card. The header sits above the card, the footer below it;
// either is hidden while its text is empty. Rows are split by thin lines; a hidden row
// takes its line with it.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(QWidget *parent = nullptr);
    void setHeader(const QString &text);
    void setFooter(const QString &text);
    QLabel *header() const { return header_; }
    QLabel *footer() const { return footer_; }
    // Adds a row at the bottom of the card.
    void addRow(QWidget *row);
    // Shows or hides a row (and its line).
    void setRowVisible(QWidget *row, bool visible);

private:
    void update_lines();

    QLabel *header_;
    QLabel *footer_;
    QVBoxLayout *rows_;
    std::vector<std::pair<QWidget *, QWidget *>> entries_;  // line above (none for the first), row
};

// A row: the title (and, when set, a description below it in the secondary style) at the
// leading edge, the control at the trailing edge. The description wraps; the title wraps
// when it does not fit beside the control.
class FormRow : public QWidget {
    Q_OBJECT
public:
    explicit FormRow(QWidget *control, QWidget *parent = nullptr);
    // An empty description hides it.
    void setTexts(const QString &title, const QString &description = {});
    QLabel *title() const { return title_; }
    QLabel *description() const { return description_; }
    QWidget *control() const { return control_; }

private:
    QLabel *title_;
    QLabel *description_;
    QWidget *control_;
};

// A row whose control is a switch (Switch::setWanted): it shows the value it is given, and
// a toggle by mouse, keyboard or accessibility action hands the wanted value on.
class ToggleRow : public FormRow {
    Q_OBJECT
public:
    ToggleRow(std::function<void(bool)> changed, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &description = {});
    void setValue(bool on);
    bool value() const;
    Switch *toggle() const { return switch_; }

private:
    Switch *switch_;
    std::function<void(bool)> changed_;
};

// A row whose control is a drop-down list. Choosing another entry hands its index on; the
// list shows what it is given, or nothing for -1.
class PickerRow : public FormRow {
    Q_OBJECT
public:
    PickerRow(std::function<void(int)> chosen, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &description = {});
    // Replaces the entries, keeping the shown one.
    void setOptions(const QStringList &options);
    void setCurrent(int index);
    QComboBox *picker() const { return picker_; }

private:
    QComboBox *picker_;
};

// A row of checkable buttons of which exactly one is on, drawn joined; turning another one
// on hands its index on.
class Segmented : public QWidget {
    Q_OBJECT
public:
    Segmented(std::function<void(int)> chosen, QWidget *parent = nullptr);
    void setOptions(const QStringList &options);
    void setCurrent(int index);
    int current() const;
    QList<QAbstractButton *> buttons() const;

private:
    QHBoxLayout *row_;
    QButtonGroup *group_;
    std::function<void(int)> chosen_;
};

// A page of the settings window: sections stacked with even spacing, as tall as they are.
class FormPage : public QWidget {
    Q_OBJECT
public:
    explicit FormPage(QWidget *parent = nullptr);
    FormSection *addSection();
    // The height the page needs at a width, wrapped texts included.
    int heightAt(int width) const;
    // The least width of the sections (what cannot wrap), margins included.
    int bodyMinimumWidth() const;
    // The scroll area the sections are in (they scroll when the window is lower).
    QScrollArea *scrollArea() const { return scroll_; }
    // The size the window asks of the page (SettingsWindow sets it from heightAt).
    void setWanted(QSize size);
    QSize sizeHint() const override { return wanted_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

signals:
    // Rows or texts changed by the page itself (not by a new state): its height may differ.
    void contentChanged();

private:
    // A scroll bar only while the sections do not fit: once shown, the narrower view would
    // make them a little taller and keep it.
    void update_scrolling();

    QVBoxLayout *column_;
    QScrollArea *scroll_;
    QSize wanted_{0, 0};
};

}  // namespace views
