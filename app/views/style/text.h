// Font roles and text labels. The roles are sized relative to the application font, so
// the desktop's font choice and scale carry through; the secondary style is the palette's
// PlaceholderText role, so it follows the colour scheme.
//
// Every label made here shows plain text (Qt::PlainText): a text is never taken for rich
// text. Peer-chosen text goes through peer_text() (peer_text.h) before it reaches a label.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

#include "views/style/palette.h"

namespace views {

enum class TextStyle {
    body,         // the application font
    headline,     // body size, semi-bold: titles of cards, rows and sections
    subheadline,  // a step smaller: detail lines under a title
    caption,      // smaller still: hints
    title3,       // larger: the row's platform icon
    title2,       // larger still: dialog titles, transfer and step icons
};

QFont text_font(TextStyle style, const QFont &base);
// Sets the widget's font to the role, relative to the application font.
void set_text_style(QWidget *widget, TextStyle style);
// The secondary (dimmed) text colour: the palette's PlaceholderText.
void set_secondary(QWidget *widget);
// Text drawn in a tint (e.g. a problem in red); follows later palette changes.
void set_text_tint(QWidget *widget, Tint tint);
// The user can select the text with the mouse or the keyboard and copy it.
void set_selectable(QLabel *label);

// A plain-text label in a role; `wrap` lets it take as many lines as it needs.
QLabel *text_label(const QString &text, TextStyle style = TextStyle::body, bool secondary = false,
                   bool wrap = false, QWidget *parent = nullptr);
// Replaces a label's text, keeping plain text; its accessible name is the visible text
// (without the invisible isolation marks peer_text() adds).
void set_label_text(QLabel *label, const QString &text);

// A one-line label that shortens its text with "…" (at the end or in the middle) instead
// of growing the window; its accessible name and tooltip are the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget *parent = nullptr);
    void setFullText(const QString &text);
    const QString &fullText() const { return full_; }
    // Whether the text is cut at the current width.
    bool elided() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode mode_;
    QString full_;
};

}  // namespace views
