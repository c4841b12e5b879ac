#include "views/settings/pages.h"

namespace views {

PointerPage::PointerPage(SettingRule &rule, QWidget *parent) : FormPage(parent), rule_(rule) {
    FormSection *edges = addSection();
    delay_ = new PickerRow([this](int index) {
        if (index >= 0) rule_.set(&model::AppSettings::switchDelay, delays[index]);
    });
    delay_->setObjectName(QStringLiteral("switch-delay"));
    edges->addRow(delay_);
    corner_ = new ToggleRow([this](bool on) { rule_.set(&model::AppSettings::cornerGuard, on); });
    corner_->setObjectName(QStringLiteral("corner-guard"));
    edges->addRow(corner_);
    fullscreen_ = new ToggleRow([this](bool on) { rule_.set(&model::AppSettings::pauseInFullscreen, on); });
    fullscreen_->setObjectName(QStringLiteral("pause-in-fullscreen"));
    edges->addRow(fullscreen_);

    FormSection *cursor = addSection();
    hide_ = new ToggleRow([this](bool on) { rule_.set(&model::AppSettings::hideCursorOnLeave, on); });
    hide_->setObjectName(QStringLiteral("hide-cursor"));
    cursor->addRow(hide_);
}

void PointerPage::retranslate() {
    delay_->setTexts(tr("Edge switch delay"));
    delay_->setOptions({tr("No delay"), tr("Short (150 ms)"), tr("Medium (300 ms)"), tr("Long (500 ms)")});
    corner_->setTexts(tr("Protect screen corners"), tr("No switching near the corners of the screen."));
    fullscreen_->setTexts(tr("Pause automatic switching in full screen"),
                          tr("No switching while a game, video or presentation is full screen."));
    hide_->setTexts(tr("Hide the cursor after another device's pointer leaves"),
                    tr("It shows again when this computer's mouse or touchpad moves."));
}

void PointerPage::setState(const SettingsState &state) {
    const model::AppSettings &s = state.settings;
    // A stored delay that is none of the four choices shows no choice.
    delay_->setCurrent(index_of(delays, s.switchDelay));
    corner_->setValue(s.cornerGuard);
    fullscreen_->setValue(s.pauseInFullscreen);
    hide_->setValue(s.hideCursorOnLeave);
}

LockPage::LockPage(SettingRule &rule, QWidget *parent) : FormPage(parent), rule_(rule) {
    FormSection *section = addSection();
    awake_ = new ToggleRow([this](bool on) { rule_.set(&model::AppSettings::keepAwake, on); });
    awake_->setObjectName(QStringLiteral("keep-awake"));
    section->addRow(awake_);
    lock_ = new ToggleRow([this](bool on) { rule_.set(&model::AppSettings::lockSync, on); });
    lock_->setObjectName(QStringLiteral("lock-sync"));
    section->addRow(lock_);
}

void LockPage::retranslate() {
    awake_->setTexts(tr("Keep awake while another device is in use"));
    lock_->setTexts(tr("Lock together"),
                    tr("When any device locks, the others lock too. Both ends must turn this on."));
}

void LockPage::setState(const SettingsState &state) {
    awake_->setValue(state.settings.keepAwake);
    lock_->setValue(state.settings.lockSync);
}

}  // namespace views
