#include "views/settings/settings_window.h"

#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "views/settings/pages.h"
#include "views/style/fit.h"
#include "views/style/icons.h"

namespace views {

namespace {

const char *symbol_of(SettingsPage page) {
    switch (page) {
    case SettingsPage::general: return "gearshape";
    case SettingsPage::keyboard: return "keyboard";
    case SettingsPage::pointer: return "cursorarrow.motionlines";
    case SettingsPage::lock: return "lock";
    }
    return "gearshape";
}

}  // namespace

const char *raw_value(SettingsPage page) {
    switch (page) {
    case SettingsPage::general: return "general";
    case SettingsPage::keyboard: return "keyboard";
    case SettingsPage::pointer: return "pointer";
    case SettingsPage::lock: return "lock";
    }
    return "general";
}

SettingsPage settings_page_from(const QString &raw) {
    for (SettingsPage page : all_settings_pages)
        if (raw == QLatin1String(raw_value(page))) return page;
    return SettingsPage::general;
}

SettingsWindow::SettingsWindow(const SettingsState &state, SettingsPage page, SettingsActions actions,
                               QWidget *parent)
    : QWidget(parent, Qt::Window),
      actions_(std::move(actions)),
      state_(state),
      rule_(std::make_unique<SettingRule>([this](const model::AppSettings &next) {
          if (actions_.update_settings) actions_.update_settings(next);
      })) {
    setWindowIcon(app_icon());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("pages"));
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setExpanding(false);
    tabs_->tabBar()->setDrawBase(false);
    general_ = new GeneralPage(*rule_, actions_);
    keyboard_ = new KeyboardPage(*rule_);
    pointer_ = new PointerPage(*rule_);
    lock_ = new LockPage(*rule_);
    for (SettingsPage each : all_settings_pages) {
        FormPage *form = each == SettingsPage::general    ? static_cast<FormPage *>(general_)
                         : each == SettingsPage::keyboard ? static_cast<FormPage *>(keyboard_)
                         : each == SettingsPage::pointer  ? static_cast<FormPage *>(pointer_)
                                                          : static_cast<FormPage *>(lock_);
        form->setObjectName(QLatin1String(raw_value(each)));
        tabs_->addTab(form, symbol_icon(QLatin1String(symbol_of(each))), QString());
        connect(form, &FormPage::contentChanged, this, [this, form] {
            if (form != tabs_->currentWidget()) return;
            fit();
            // Once the new rows have settled, again.
            QMetaObject::invokeMethod(this, &SettingsWindow::fit, Qt::QueuedConnection);
        });
    }
    tabs_->setCurrentIndex(int(page));
    layout->addWidget(tabs_);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        fit();
        if (index >= 0 && actions_.page_changed) actions_.page_changed(all_settings_pages[index]);
    });

    // Closing only hides the window; Escape and the desktop's close keys do it too.
    for (const QKeySequence &keys : {QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    retranslate();
    show_state();
}

SettingsWindow::~SettingsWindow() = default;

SettingsPage SettingsWindow::page() const { return all_settings_pages[std::max(0, tabs_->currentIndex())]; }

void SettingsWindow::setPage(SettingsPage page) {
    if (this->page() == page) return;
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(int(page));
    fit();
}

bool SettingsWindow::customModifiers() const { return keyboard_->customModifiers(); }

void SettingsWindow::setState(const SettingsState &state) {
    if (state == state_) return;
    state_ = state;
    show_state();
}

void SettingsWindow::show_state() {
    rule_->setSettings(state_.settings);
    general_->setState(state_);
    keyboard_->setState(state_);
    pointer_->setState(state_);
    lock_->setState(state_);
    fit();
}

void SettingsWindow::retranslate() {
    setWindowTitle(tr("Mavrole Settings"));
    const QString titles[] = {tr("General"), tr("Keyboard"), tr("Pointer"), tr("Lock Screen")};
    for (int i = 0; i < tabs_->count(); ++i) {
        tabs_->setTabText(i, titles[i]);
        tabs_->tabBar()->setAccessibleTabName(i, titles[i]);
    }
    general_->retranslate();
    keyboard_->retranslate();
    pointer_->retranslate();
    lock_->retranslate();
}

void SettingsWindow::fit() {
    // Only the page shown counts towards the window's size: the others are left out of
    // the tab widget's measure, and the shown one asks for its height at the width.
    const int current = tabs_->currentIndex();
    for (int i = 0; i < tabs_->count(); ++i) {
        auto *form = static_cast<FormPage *>(tabs_->widget(i));
        if (i == current) continue;
        // The tab widget asks every page for its size hint, whatever its policy.
        form->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        form->setWanted(QSize(0, 0));
    }
    auto *shown = static_cast<FormPage *>(tabs_->currentWidget());
    if (!shown) return;
    shown->ensurePolished();
    shown->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The width grows with the font and with what cannot wrap; the window is never larger
    // than the screen's work area, and the page scrolls what does not fit. Nothing is
    // fixed: the person may make the window larger or smaller.
    const QSize room = room_for(this);
    const int width = std::min(std::max(zoomed(page_width), shown->bodyMinimumWidth()), room.width());
    shown->setWanted(QSize(width, shown->heightAt(width)));
    // The size hints on the way up are cached until their widgets say they changed.
    for (QWidget *w = shown->parentWidget(); w && w != this; w = w->parentWidget()) w->updateGeometry();
    layout()->invalidate();
    setMinimumSize(layout()->totalMinimumSize().boundedTo(room));
    resize(layout()->totalSizeHint().boundedTo(room));
    // The tab widget's measure adds a frame its document mode does not draw: the page is
    // given what it asked for by what it got.
    layout()->activate();
    if (const QSize off = shown->size() - shown->sizeHint(); !off.isNull())
        resize((size() - off).boundedTo(room));
}

void SettingsWindow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::LanguageChange: retranslate(); [[fallthrough]];
    case QEvent::FontChange:
    case QEvent::StyleChange: fit(); break;
    default: break;
    }
}

void SettingsWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    fit();
    if (actions_.appeared) actions_.appeared();
}

}  // namespace views
