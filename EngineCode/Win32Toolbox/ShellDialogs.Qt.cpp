/*
 * Shows the desktop's folder and file dialogs through Qt widgets and opens a folder in the file
 * manager through QDesktopServices. Each entry point first asks SessionRuns whether the
 * application object is a QApplication. Text crosses between std::string and QString as UTF-8
 * through FromUtf8 and ToUtf8. BrowseForFile turns each name-and-patterns pair into a Qt filter
 * string with NameFilter and joins them with ";;".
 */
#include "Win32Toolbox/ShellDialogs.h"

#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QStringList>
#include <QUrl>

#include "Debug/Logger.h"
#include "IO/FileSystem.h"
#include "Win32Toolbox/QtDialog.h"

namespace cv
{
namespace
{
bool SessionRuns(const char* what)
{
    // qobject_cast gives null both when no application object exists and when it is only a
    // QCoreApplication, so a console-only process counts as having no session.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        return true;
    CV_LOG(e_CodeWarning, e_Server, "%s: no desktop session runs", what);
    return false;
}

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// "Batch scripts" with "*.BAT;*.CMD" becomes "Batch scripts (*.BAT *.CMD)". On this
// system "*.*" would want a dot in every name: for "all files" it means "*".
QString NameFilter(const std::pair<std::string, std::string>& filter)
{
    QStringList patterns;
    // Empty pieces between ';' are dropped and each pattern is trimmed, so "*.BAT; *.CMD;" gives
    // "*.BAT *.CMD".
    for (const QString& pattern : FromUtf8(filter.second).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns << (pattern.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : pattern.trimmed());
    return FromUtf8(filter.first) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}
}  // namespace

std::string BrowseForFolder(const std::string& title, const std::string& initialFolder)
{
    std::printf("path: %s\n", initialFolder.c_str());
    std::fflush(stdout);
    if (!SessionRuns("BrowseForFolder"))
        return {};
    const QString folder =
        QFileDialog::getExistingDirectory(QtDialog::GetMainWindow(), FromUtf8(title), FromUtf8(initialFolder));
    return ToUtf8(folder);
}

std::string BrowseForFile(const std::string& title, const std::vector<std::pair<std::string, std::string>>& filters)
{
    if (!SessionRuns("BrowseForFile"))
        return {};
    QStringList names;
    for (const auto& filter : filters)
        names << NameFilter(filter);
    // Without filters nothing is preselected and the dialog gets an empty filter string.
    QString selected = names.isEmpty() ? QString() : names.front();
    const QString file = QFileDialog::getOpenFileName(QtDialog::GetMainWindow(), FromUtf8(title), QString(),
                                                      names.join(QStringLiteral(";;")), &selected);
    if (file.isEmpty())
        return {};
    // The error_code overload does not throw: a path that cannot be examined counts as no regular
    // file, so a folder or a vanished file is refused with a warning.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(ToUtf8(file)), error))
    {
        CV_LOG(e_DataWarning, e_Server, "The chosen file '%s' does not exist", ToUtf8(file));
        return {};
    }
    return ToUtf8(file);
}

void RevealInExplorer(const std::string& path)
{
    std::string folder = GetDirectoryPart(path);
    // When the folder part is empty but the path starts with '/' or '\', the root "/" is opened
    // instead.
    if (folder.empty() && !path.empty() && (path[0] == '/' || path[0] == '\\'))
        folder.push_back('/');
    if (folder.empty())
    {
        CV_LOG(e_DataWarning, e_Server, "RevealInExplorer: '%s' has no folder part", path);
        return;
    }
    // The folder check comes first, so a path without a folder part is reported even when no
    // desktop session runs.
    if (!SessionRuns("RevealInExplorer"))
        return;
    // The desktop's handler gets the folder as one argument: no command interpreter.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(FromUtf8(folder))))
        CV_LOG(e_DataWarning, e_Server, "The folder '%s' could not be opened", folder);
}
}  // namespace cv
