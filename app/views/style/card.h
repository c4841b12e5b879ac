// The card look every window uses for its groups: 14 px left and right and 12 px top and
// bottom padding, the full width offered, content at the leading edge, a rounded (10 px)
// background one level off the window colour and a 1 px separator-coloured border at 50 %
// drawn inside the bounds (two cards stacked without spacing do not overlap their borders).
// Colours come from the application palette, so cards follow the colour scheme.
#pragma once

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>

namespace views {

class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr);
    // Takes the layout over as the card's content; its margins become the card's padding.
    void setContent(QLayout *content);

    // The card's fill and border colours for a palette.
    static QColor fill(const QPalette &palette);
    static QColor border(const QPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A card holding `content` (the card takes the layout over; its margins become the
// card's padding). Usage: `auto *row = new QHBoxLayout; ...; column->addWidget(card(row));`
Card *card(QLayout *content, QWidget *parent = nullptr);

// A titled group: the title in the headline font (4 px padding left and right) above a
// card whose content is stacked with 8 px spacing; 6 px between title and card.
class SectionBox : public QWidget {
    Q_OBJECT
public:
    explicit SectionBox(const QString &title, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QLabel *titleLabel() const { return title_; }
    // The card's stack: add the section's content here.
    QVBoxLayout *content() const { return content_; }

private:
    QLabel *title_;
    QVBoxLayout *content_;
};

// A thin horizontal separator line in the border colour, for rows inside a card.
QFrame *divider(QWidget *parent = nullptr);

}  // namespace views
