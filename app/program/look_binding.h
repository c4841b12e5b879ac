// The settings' appearance and language, applied to the whole application at start and
// whenever they change: windows already open repaint in the new palette and retranslate
// their texts at once.
#pragma once

#include <QObject>

#include <optional>

#include "model/app_model.h"
#include "views/style/palette.h"

namespace app {

views::Appearance appearance_of(model::AppTheme theme);
// The catalog a language choice reads ("en", "ja", "zh_CN"). The system's language
// without a catalog of its own reads English.
QString catalog_of(model::AppLanguage language);
// Replaces the application's catalog by the one for `language`; nothing happens when
// that catalog is the one in force. Windows receive QEvent::LanguageChange.
void use_language(model::AppLanguage language);

class LookBinding : public QObject {
    Q_OBJECT
public:
    explicit LookBinding(model::AppModel &model, QObject *parent = nullptr);

private:
    void apply();

    model::AppModel &model_;
    std::optional<model::AppTheme> theme_;
    std::optional<model::AppLanguage> language_;
};

}  // namespace app
