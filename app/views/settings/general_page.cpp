#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "views/settings/pages.h"
#include "views/style/controls.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

namespace views {

namespace {

constexpr model::AppTheme themes[] = {model::AppTheme::system, model::AppTheme::light, model::AppTheme::dark};
constexpr model::AppLanguage languages[] = {model::AppLanguage::system, model::AppLanguage::chinese,
                                            model::AppLanguage::english, model::AppLanguage::japanese};

QPushButton *push_button(const std::function<void()> &action) {
    auto *button = new QPushButton;
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [action] {
        if (action) action();
    });
    return button;
}

// A row holding a button at the leading edge and, beside it, what it last came to.
QWidget *button_row(QPushButton *button, QLabel *outcome) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(button);
    layout->addWidget(outcome, 1);
    // Keeps the button at its own width while the outcome is hidden.
    layout->addStretch();
    return row;
}

}  // namespace

GeneralPage::GeneralPage(SettingRule &rule, const SettingsActions &actions, QWidget *parent)
    : FormPage(parent),
      rule_(rule),
      actions_(actions) {
    first_ = addSection();
    launch_ = new ToggleRow([this](bool on) {
        if (actions_.set_launch_at_login) actions_.set_launch_at_login(on);
    });
    launch_->setObjectName(QStringLiteral("launch-at-login"));
    first_->addRow(launch_);
    clipboard_ = new ToggleRow([this](bool on) { rule_.set(&model::AppSettings::clipboard, on); });
    clipboard_->setObjectName(QStringLiteral("clipboard"));
    first_->addRow(clipboard_);
    files_button_ = push_button([this] {
        if (actions_.open_file_domain_settings) actions_.open_file_domain_settings();
    });
    files_ = new FormRow(files_button_);
    files_->setObjectName(QStringLiteral("files-domain"));
    first_->addRow(files_);

    security_ = addSection();
    paired_ = new ToggleRow([this](bool on) { rule_.set(&model::AppSettings::pairedOnly, on); });
    paired_->setObjectName(QStringLiteral("paired-only"));
    security_->addRow(paired_);

    privacy_ = addSection();
    // Any use of the toggle records a choice: true or false, never "not chosen" again.
    diagnostics_ = new ToggleRow(
        [this](bool on) { rule_.set(&model::AppSettings::diagnostics, std::optional<bool>(on)); });
    diagnostics_->setObjectName(QStringLiteral("diagnostics"));
    privacy_->addRow(diagnostics_);

    look_ = addSection();
    appearance_ = new Segmented([this](int index) { rule_.set(&model::AppSettings::theme, themes[index]); });
    appearance_->setObjectName(QStringLiteral("appearance"));
    appearance_row_ = new FormRow(appearance_);
    look_->addRow(appearance_row_);
    language_ = new PickerRow([this](int index) {
        if (index >= 0) rule_.set(&model::AppSettings::language, languages[index]);
    });
    language_->setObjectName(QStringLiteral("language"));
    look_->addRow(language_);

    updates_ = addSection();
    version_ = text_label({});
    version_->setObjectName(QStringLiteral("version"));
    set_selectable(version_);
    version_row_ = new FormRow(version_);
    updates_->addRow(version_row_);
    automatic_ = new ToggleRow([this](bool on) {
        if (actions_.set_automatically_checks) actions_.set_automatically_checks(on);
    });
    automatic_->setObjectName(QStringLiteral("automatic-checks"));
    updates_->addRow(automatic_);
    check_ = push_button([this] {
        if (actions_.check_for_updates) actions_.check_for_updates();
    });
    check_outcome_ = text_label({}, TextStyle::subheadline, true, true);
    check_outcome_->setObjectName(QStringLiteral("update-check-outcome"));
    check_row_ = button_row(check_, check_outcome_);
    updates_->addRow(check_row_);
    newer_button_ = push_button([this] {
        if (actions_.open_newer_version) actions_.open_newer_version();
    });
    newer_ = new FormRow(newer_button_);
    newer_->setObjectName(QStringLiteral("newer-version"));
    updates_->addRow(newer_);
}

void GeneralPage::retranslate() {
    launch_->setTexts(tr("Launch at login"));
    clipboard_->setTexts(tr("Sync clipboard and files"),
                         tr("Text, images (up to 8 MB) and files. Files copied on another device are "
                            "transferred only when you paste them."));
    // The file domain is switched off on this computer; the button switches it on again.
    files_->setTexts(
        tr("The shared clipboard is turned off"),
        tr("Turn it on to paste files copied on other devices directly, without downloading them first."));
    files_button_->setText(tr("Turn On"));
    security_->setHeader(tr("Security"));
    paired_->setTexts(
        tr("Only allow paired devices"),
        tr("A new device can connect only after both sides have checked the six-digit pairing code."));
    privacy_->setHeader(tr("Privacy"));
    diagnostics_->setTexts(tr("Share anonymous diagnostics data"),
                           state_.diagnostics_sent
                               ? tr("Anonymously sends disconnect reasons and connection-quality statistics, "
                                    "without device information or input.")
                               : tr("This build has no address for diagnostic data: nothing is ever sent."));
    appearance_row_->setTexts(tr("Appearance"));
    appearance_->setOptions({tr("Follow System"), tr("Light"), tr("Dark")});
    // The languages' names are shown in their own languages, whatever the catalog.
    language_->setTexts(tr("Language"));
    language_->setOptions({tr("Follow System"), QStringLiteral("简体中文"), QStringLiteral("English"),
                           QStringLiteral("日本語")});
    look_->setFooter(tr("A new language takes effect at once."));
    updates_->setHeader(tr("Updates"));
    version_row_->setTexts(tr("Version"),
                           state_.updates.available
                               ? QString()
                               : tr("This build has no update feed: it never checks for updates."));
    automatic_->setTexts(tr("Check for updates automatically"),
                         tr("Tells you when a new version is out, with a link to download it."));
    check_->setText(tr("Check for Updates…"));
    newer_button_->setText(tr("Open Download Page"));
    // The version comes from the update feed: shown like any text from outside.
    if (state_.updates.newer)
        newer_->setTexts(tr("Version %1 is available").arg(peer_text(*state_.updates.newer)));
    set_label_text(check_outcome_, check_outcome(state_.updates.check));
}

QString GeneralPage::check_outcome(UpdateCheck check) {
    switch (check) {
    case UpdateCheck::checking: return tr("Checking for updates…");
    case UpdateCheck::upToDate: return tr("Mavrole is up to date.");
    case UpdateCheck::failed: return tr("Could not check for updates. Try again later.");
    // A newer version has a row of its own.
    case UpdateCheck::newer:
    case UpdateCheck::none: break;
    }
    return {};
}

void GeneralPage::setState(const SettingsState &state) {
    const bool texts_differ = state.diagnostics_sent != state_.diagnostics_sent ||
                              state.updates.available != state_.updates.available;
    state_ = state;
    if (texts_differ) retranslate();
    const model::AppSettings &s = state.settings;
    launch_->setValue(state.launch_at_login);
    clipboard_->setValue(s.clipboard);
    first_->setRowVisible(files_, s.clipboard && state.file_domain_disabled);
    paired_->setValue(s.pairedOnly);
    diagnostics_->setValue(s.diagnostics.value_or(false));
    appearance_->setCurrent(index_of(themes, s.theme));
    language_->setCurrent(index_of(languages, s.language));

    set_label_text(version_, state.updates.version);
    const bool available = state.updates.available;
    automatic_->setValue(state.updates.automaticallyChecks);
    updates_->setRowVisible(automatic_, available);
    updates_->setRowVisible(check_row_, available);
    if (state.updates.newer)
        newer_->setTexts(tr("Version %1 is available").arg(peer_text(*state.updates.newer)));
    set_label_text(check_outcome_, check_outcome(state.updates.check));
    check_outcome_->setVisible(!check_outcome_->text().isEmpty());
    updates_->setRowVisible(newer_, available && state.updates.newer.has_value());
}

}  // namespace views
