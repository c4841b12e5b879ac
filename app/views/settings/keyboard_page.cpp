#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include "views/settings/pages.h"
#include "views/style/icons.h"
#include "views/style/text.h"

namespace views {

namespace {

using model::ModifierMap;
using model::ModifierTarget;

// The custom pickers: the field of the map each edits and the Mac key it stands for (the
// map only acts on input from a Mac; between other systems keys pass unchanged).
struct CustomField {
    ModifierTarget ModifierMap::*field;
    const char *key;  // shown verbatim
};
const CustomField custom_fields[] = {
    {&ModifierMap::control, "⌃ Control"},
    {&ModifierMap::windows, "⌘ Command"},
    {&ModifierMap::alt, "⌥ Option"},
};

constexpr model::SwitchModifiers chords[] = {model::SwitchModifiers::controlAltShift,
                                             model::SwitchModifiers::controlAlt};

}  // namespace

ModifierMap KeyboardPage::preset_map(Preset preset) {
    if (preset == Preset::keep)
        return {ModifierTarget::command, ModifierTarget::control, ModifierTarget::option};
    return {ModifierTarget::control, ModifierTarget::command, ModifierTarget::option};
}

KeyboardPage::Preset KeyboardPage::preset_of(const ModifierMap &map, bool custom_modifiers) {
    if (custom_modifiers) return Preset::custom;
    if (map == preset_map(Preset::mac)) return Preset::mac;
    if (map == preset_map(Preset::keep)) return Preset::keep;
    return Preset::custom;
}

KeyboardPage::KeyboardPage(SettingRule &rule, QWidget *parent) : FormPage(parent), rule_(rule) {
    modifiers_ = addSection();
    preset_ = new PickerRow([this](int index) { choose_preset(index); });
    preset_->setObjectName(QStringLiteral("modifier-preset"));
    modifiers_->addRow(preset_);
    for (int i = 0; i < 3; ++i) {
        const auto field = custom_fields[i].field;
        pickers_[i] = new PickerRow([this, field](int index) {
            if (index < 0) return;
            const ModifierTarget target = model::all_modifier_targets[index];
            rule_.change([&](model::AppSettings &s) { s.modifierMap.*field = target; });
        });
        pickers_[i]->setObjectName(QStringLiteral("custom-modifier-%1").arg(i));
        modifiers_->addRow(pickers_[i]);
    }

    shortcuts_ = addSection();
    hotkeys_ = new ToggleRow([this](bool on) { rule_.set(&model::AppSettings::switchHotkeys, on); });
    hotkeys_->setObjectName(QStringLiteral("switch-hotkeys"));
    shortcuts_->addRow(hotkeys_);
    chord_ = new PickerRow([this](int index) {
        if (index >= 0) rule_.set(&model::AppSettings::switchModifiers, chords[index]);
    });
    chord_->setObjectName(QStringLiteral("switch-chord"));
    shortcuts_->addRow(chord_);

    warning_ = new QWidget;
    warning_->setObjectName(QStringLiteral("hotkeys-blocked"));
    auto *row = new QHBoxLayout(warning_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const int extent = extent_for(QApplication::font());
    warning_icon_ =
        new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), Tint::orange, extent, extent);
    warning_text_ = text_label({}, TextStyle::body, false, true);
    set_text_tint(warning_text_, Tint::orange);
    row->addWidget(warning_icon_, 0, Qt::AlignTop);
    row->addWidget(warning_text_, 1);
    shortcuts_->addRow(warning_);
}

void KeyboardPage::retranslate() {
    preset_->setOptions({tr("Mac habits (recommended)"), tr("Keep key positions"), tr("Custom")});
    QStringList targets;
    for (ModifierTarget target : model::all_modifier_targets) {
        switch (target) {
        case ModifierTarget::control: targets << QStringLiteral("Ctrl"); break;
        case ModifierTarget::command: targets << QStringLiteral("Super"); break;
        case ModifierTarget::option: targets << QStringLiteral("Alt"); break;
        case ModifierTarget::shift: targets << QStringLiteral("Shift"); break;
        case ModifierTarget::none: targets << tr("None"); break;
        }
    }
    for (int i = 0; i < 3; ++i) {
        pickers_[i]->setTexts(QString::fromUtf8(custom_fields[i].key));
        pickers_[i]->setOptions(targets);
    }
    hotkeys_->setTexts(tr("Switch devices with shortcuts"),
                       tr("A key combination plus an arrow key moves the mouse to the device on that side."));
    chord_->setTexts(tr("Key combination"));
    chord_->setOptions({QStringLiteral("Ctrl+Alt+Shift+Super+") + tr("Arrow keys"),
                        QStringLiteral("Ctrl+Alt+Super+") + tr("Arrow keys")});
    set_label_text(warning_text_, tr("The switch or lock shortcut is taken by another program. Change the "
                                     "key combination or quit the conflicting program."));
    shortcuts_->setFooter(tr("Press Ctrl+Alt+Super+L to lock or unlock the current screen; "
                             "Ctrl+Alt+Super+Esc always releases control."));
    show_state();
}

void KeyboardPage::setState(const SettingsState &state) {
    state_ = state;
    show_state();
}

void KeyboardPage::choose_preset(int index) {
    if (index < 0) return;
    const auto preset = Preset(index);
    custom_ = preset == Preset::custom;
    // The custom choice only opens the pickers on the map in force; nothing is saved.
    if (!custom_) rule_.set(&model::AppSettings::modifierMap, preset_map(preset));
    show_state();
    emit contentChanged();
}

void KeyboardPage::show_state() {
    const model::AppSettings &s = state_.settings;
    const Preset preset = preset_of(s.modifierMap, custom_);
    QString description;
    switch (preset) {
    case Preset::mac:
        description = tr("⌘C, ⌘V and the like run as Ctrl+C, Ctrl+V; ⌃ becomes the Super key.");
        break;
    case Preset::keep:
        description = tr("Keys keep their positions: ⌘ becomes the Super key, ⌃ becomes Ctrl.");
        break;
    case Preset::custom:
        description = tr("Choose for each modifier key of the Mac which key it becomes on this computer.");
        break;
    }
    preset_->setTexts(tr("Modifier keys when a Mac controls this computer"), description);
    preset_->setCurrent(int(preset));
    for (int i = 0; i < 3; ++i) {
        pickers_[i]->setCurrent(index_of(model::all_modifier_targets, s.modifierMap.*custom_fields[i].field));
        modifiers_->setRowVisible(pickers_[i], preset == Preset::custom);
    }
    hotkeys_->setValue(s.switchHotkeys);
    chord_->setCurrent(s.switchModifiers == model::SwitchModifiers::controlAlt ? 1 : 0);
    // Disabled, the picker still shows the stored chord.
    chord_->setEnabled(s.switchHotkeys);
    shortcuts_->setRowVisible(warning_, s.sharing && state_.switch_hotkeys_blocked);
}

}  // namespace views
