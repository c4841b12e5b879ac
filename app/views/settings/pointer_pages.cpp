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
    delay_->setTexts(tr("边缘切换延迟"));
    delay_->setOptions({tr("无延迟"), tr("短（150 毫秒）"), tr("中（300 毫秒）"), tr("长（500 毫秒）")});
    corner_->setTexts(tr("保护屏幕角落"), tr("靠近屏幕角落时不切换。"));
    fullscreen_->setTexts(tr("全屏时暂停自动切换"), tr("游戏、视频或演示全屏时不切换。"));
    hide_->setTexts(tr("其他设备的指针离开后隐藏光标"), tr("移动这台电脑的鼠标或触控板后重新显示。"));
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
    awake_->setTexts(tr("其他设备在使用时保持唤醒"));
    lock_->setTexts(tr("一起锁定"), tr("任一设备锁定时，其他设备一起锁定。两端都需打开。"));
}

void LockPage::setState(const SettingsState &state) {
    awake_->setValue(state.settings.keepAwake);
    lock_->setValue(state.settings.lockSync);
}

}  // namespace views
