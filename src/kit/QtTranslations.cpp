#include "kit/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The names Qt 6 gives a file's kind moved to a context that the Chinese translations shipped with Qt 6.4 lack,
// so a file dialog in Chinese listed its folders as "Folder". Asked after Qt's own translations.
class FileKindTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (!context || !sourceText || std::strcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const std::pair<const char*, QString> texts[] = {
            {"Folder", u"文件夹"_s}, {"File", u"文件"_s},         {"Drive", u"驱动器"_s},
            {"Alias", u"替身"_s},    {"Shortcut", u"快捷方式"_s}, {"Unknown", u"未知"_s},
        };
        for (const auto& [source, text] : texts)
            if (std::strcmp(source, sourceText) == 0)
                return text;
        return {};
    }
};

} // namespace

bool loadQtTranslations(QCoreApplication& app) {
    // Installed first, so asked last: a text Qt's own translations hold comes from them.
    QCoreApplication::installTranslator(new FileKindTexts(&app));
    const QStringList folders{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder) && QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
}
