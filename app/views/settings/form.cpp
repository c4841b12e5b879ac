#include "views/settings/form.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include "views/style/card.h"
#include "views/style/controls.h"
#include "views/style/fit.h"
#include "views/style/text.h"

namespace views {

namespace {

// One segment of a segmented choice: the outer segments round their outer corners, the
// one that is on is filled with the accent colour.
class Segment : public QAbstractButton {
public:
    explicit Segment(QWidget *parent = nullptr) : QAbstractButton(parent) {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    bool first = false, last = false;

    QSize sizeHint() const override {
        const QFontMetrics metrics = fontMetrics();
        return QSize(metrics.horizontalAdvance(text()) + 24, metrics.height() + 10);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &p = palette();
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = 6;
        QPainterPath path;
        path.addRoundedRect(r.adjusted(first ? 0 : -radius, 0, last ? 0 : radius, 0), radius, radius);
        painter.setClipRect(rect());
        painter.fillPath(path, isChecked() ? p.color(group, QPalette::Highlight)
                               : isDown()  ? mix(p.color(QPalette::Button), p.color(QPalette::Text), 0.08)
                                           : p.color(QPalette::Button));
        painter.setPen(QPen(control_border(p), 1));
        painter.drawPath(path);
        if (!first) painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(isChecked() ? p.color(group, QPalette::HighlightedText)
                                   : p.color(group, QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignCenter, text());
        // The ring inside the segment, in the colour that stands out from its fill.
        if (hasFocus())
            draw_focus_ring(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 4,
                            isChecked() ? p.color(group, QPalette::HighlightedText) : focus_color(p));
    }
};

}  // namespace

FormSection::FormSection(QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    header_ = text_label({}, TextStyle::headline, false, true);
    header_->setObjectName(QStringLiteral("header"));
    header_->setContentsMargins(4, 0, 4, 0);
    header_->setVisible(false);
    column->addWidget(header_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(10);
    column->addWidget(card(rows_));
    footer_ = text_label({}, TextStyle::subheadline, true, true);
    footer_->setObjectName(QStringLiteral("footer"));
    footer_->setContentsMargins(4, 0, 4, 0);
    footer_->setVisible(false);
    column->addWidget(footer_);
}

void FormSection::setHeader(const QString &text) {
    set_label_text(header_, text);
    header_->setVisible(!text.isEmpty());
}

void FormSection::setFooter(const QString &text) {
    set_label_text(footer_, text);
    footer_->setVisible(!text.isEmpty());
}

void FormSection::addRow(QWidget *row) {
    QWidget *line = nullptr;
    if (!entries_.empty()) {
        line = divider();
        rows_->addWidget(line);
    }
    rows_->addWidget(row);
    entries_.emplace_back(line, row);
    update_lines();
}

void FormSection::setRowVisible(QWidget *row, bool visible) {
    if (row->isHidden() == !visible) return;
    row->setVisible(visible);
    update_lines();
}

void FormSection::update_lines() {
    // A line goes above every shown row that has a shown row somewhere above it.
    bool above = false;
    for (auto &[line, row] : entries_) {
        const bool shown = !row->isHidden();
        if (line) line->setVisible(shown && above);
        above = above || shown;
    }
}

FormRow::FormRow(QWidget *control, QWidget *parent) : QWidget(parent), control_(control) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = text_label({}, TextStyle::body, false, true);
    title_->setObjectName(QStringLiteral("title"));
    description_ = text_label({}, TextStyle::subheadline, true, true);
    description_->setObjectName(QStringLiteral("description"));
    description_->setVisible(false);
    texts->addWidget(title_);
    texts->addWidget(description_);
    row->addLayout(texts, 1);
    if (control) row->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
}

void FormRow::setTexts(const QString &title, const QString &description) {
    set_label_text(title_, title);
    set_label_text(description_, description);
    description_->setVisible(!description.isEmpty());
}

ToggleRow::ToggleRow(std::function<void(bool)> changed, QWidget *parent)
    : FormRow(new Switch(QString()), parent),
      changed_(std::move(changed)) {
    switch_ = static_cast<Switch *>(control());
    switch_->setWanted([this](bool on) {
        if (changed_) changed_(on);
    });
}

void ToggleRow::setTexts(const QString &title, const QString &description) {
    FormRow::setTexts(title, description);
    switch_->setText(title);
}

void ToggleRow::setValue(bool on) { switch_->showValue(on); }
bool ToggleRow::value() const { return switch_->shownValue(); }

PickerRow::PickerRow(std::function<void(int)> chosen, QWidget *parent) : FormRow(new QComboBox, parent) {
    picker_ = static_cast<QComboBox *>(control());
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    title()->setBuddy(picker_);
    // Not `activated`: a change made through the accessibility interface does not emit it.
    connect(picker_, &QComboBox::currentIndexChanged, this, [chosen = std::move(chosen)](int index) {
        if (chosen) chosen(index);
    });
}

void PickerRow::setTexts(const QString &title, const QString &description) {
    FormRow::setTexts(title, description);
    picker_->setAccessibleName(title);
}

void PickerRow::setOptions(const QStringList &options) {
    QStringList current;
    for (int i = 0; i < picker_->count(); ++i) current << picker_->itemText(i);
    if (current == options) return;
    const QSignalBlocker quiet(picker_);
    const int shown = picker_->currentIndex();
    picker_->clear();
    picker_->addItems(options);
    picker_->setCurrentIndex(shown < options.size() ? shown : -1);
}

void PickerRow::setCurrent(int index) {
    const QSignalBlocker quiet(picker_);
    picker_->setCurrentIndex(index);
}

Segmented::Segmented(std::function<void(int)> chosen, QWidget *parent)
    : QWidget(parent),
      chosen_(std::move(chosen)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    // The accessibility "Toggle" of a segment emits no click, only the toggle.
    connect(group_, &QButtonGroup::idToggled, this, [this](int index, bool on) {
        if (on && chosen_) chosen_(index);
    });
}

void Segmented::setOptions(const QStringList &options) {
    const QList<QAbstractButton *> existing = group_->buttons();
    for (int i = 0; i < options.size(); ++i) {
        Segment *segment;
        if (i < existing.size()) {
            segment = static_cast<Segment *>(existing[i]);
        } else {
            segment = new Segment;
            row_->addWidget(segment);
            group_->addButton(segment, i);
        }
        segment->first = i == 0;
        segment->last = i == options.size() - 1;
        segment->setText(options[i]);
        segment->setAccessibleName(options[i]);
        segment->updateGeometry();
    }
}

void Segmented::setCurrent(int index) {
    const QSignalBlocker quiet(group_);
    if (QAbstractButton *button = group_->button(index)) {
        button->setChecked(true);
    } else if (QAbstractButton *on = group_->checkedButton()) {
        group_->setExclusive(false);
        on->setChecked(false);
        group_->setExclusive(true);
    }
}

int Segmented::current() const { return group_->checkedId(); }

QList<QAbstractButton *> Segmented::buttons() const { return group_->buttons(); }

FormPage::FormPage(QWidget *parent) : QWidget(parent) {
    // The sections scroll when the screen is lower than the page.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("body"));
    column_ = new QVBoxLayout(body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = plain_scroll_area(body);
    outer->addWidget(scroll_);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(18);
    column_->addStretch(1);
}

FormSection *FormPage::addSection() {
    auto *section = new FormSection;
    column_->insertWidget(column_->count() - 1, section);
    return section;
}

void FormPage::setWanted(QSize size) {
    wanted_ = size;
    updateGeometry();
    update_scrolling();
}

void FormPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    update_scrolling();
}

void FormPage::update_scrolling() {
    const bool fits = width() > 0 && heightAt(width()) <= height();
    scroll_->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

int FormPage::bodyMinimumWidth() const {
    column_->invalidate();
    return column_->totalMinimumSize().width();
}

int FormPage::heightAt(int width) const {
    // Size hints are cached along the way up and refreshed only as layouts run, which they
    // do not on a hidden page or before the next turn of the event loop: drop them all.
    for (QWidget *child : findChildren<QWidget *>()) child->updateGeometry();
    column_->invalidate();
    if (column_->hasHeightForWidth()) return column_->totalHeightForWidth(width);
    return column_->totalSizeHint().height();
}

}  // namespace views
