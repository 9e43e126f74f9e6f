// The measure plug-in's file buttons: the current camera's objects saved to
// and loaded from an objects file, and its measurands exported as CSV. The
// dialogs open in "lastDirectory"; the ones that write a file move it to the
// chosen file's folder, the load dialog leaves it. GUI thread only.

#include "measure/PluginMeasure.h"

#include "app/IApplicationContext.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "measure/MeasureSettings.h"
#include "measure/Workspace.h"
#include "model/MainViewController.h"
#include "model/PluginContext.h"
#include "views/IMainView.h"

#include <filesystem>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <system_error>

namespace app {

namespace {

std::wstring localized(const char* key)
{
    return Localization::getString(key);
}

std::wstring last_directory()
{
    return MeasureSettings::instance().getString(MeasureSettings::LAST_DIRECTORY);
}

void set_last_directory(const std::wstring& folder)
{
    MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, folder);
}

// What fitting loaded objects to another image size did to them, in the
// current language: the file, both sizes, and the factors of the lengths.
std::wstring fit_note_text(const std::wstring& fileName, const Measure::ImageFit& fit)
{
    const char* key = fit.keepsAngles() ? "Measure/ObjectsScaled" : "Measure/ObjectsStretched";
    const std::wstring translation = localized(key);
    const std::string across = fmt::format("{:.4g}", fit.widthFactor());
    const std::string down = fmt::format("{:.4g}", fit.heightFactor());
    try {
        return utf8_to_wide(fmt::format(fmt::runtime(wide_to_utf8(translation)), wide_to_utf8(fileName),
                                        fit.savedWidth, fit.savedHeight, fit.width, fit.height, across,
                                        down));
    } catch (const std::exception& e) {
        // A language file's text that is no valid format still tells the user.
        spdlog::warn("The text of \"{}\" is no valid format: {}", key, e.what());
        return translation + L" " + fileName +
               utf8_to_wide(
                   fmt::format(" {}x{} -> {}x{}", fit.savedWidth, fit.savedHeight, fit.width, fit.height));
    }
}

} // namespace

bool PluginMeasure::askSaveFileName(const std::wstring& title, const std::wstring& caption,
                                    std::vector<std::pair<std::wstring, std::wstring>> filters,
                                    std::wstring& path, std::wstring& folder)
{
    const auto fileDialogs = application::get_context();
    if (!fileDialogs)
        return false;
    // The plug-in asks itself before it replaces a file (mayReplace).
    return fileDialogs->saveFile(title, caption, filters, path, folder, application::ReplaceQuestion::Caller);
}

std::optional<ReplaceAgreement> PluginMeasure::mayReplace(const std::wstring& path)
{
    const std::filesystem::path file = path_from_wide(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
    if (!std::filesystem::status_known(status)) {
        // Neither there nor not there (an unreadable folder, say): nothing is written.
        const std::string reason = fmt::format("{}: {}", wide_to_utf8(path), error.message());
        spdlog::error("PluginMeasure: whether a file exists cannot be told ({}); nothing written", reason);
        showFileError("Measure/CheckFailed", reason);
        return std::nullopt;
    }
    // What the name holds now is what the user is asked about, and all the
    // user agrees to replace.
    const ReplaceAgreement asked = ReplaceAgreement::now(file.string());
    if (!asked.agreed)
        return asked;
    const std::shared_ptr<IMainView> view =
        context && context->controller() ? context->controller()->view() : nullptr;
    if (!view)
        return asked;
    const std::string name = wide_to_utf8(path_to_wide(file.filename()));
    if (!view->askReplace(replace_question_text(utf8_to_wide(name))))
        return std::nullopt;
    return asked;
}

void PluginMeasure::writeNamedFile(const std::wstring& path, std::optional<ReplaceAgreement> agreement,
                                   const char* failedKey,
                                   const std::function<Measure::FileResult(const ReplaceAgreement&)>& write)
{
    const std::filesystem::path file = path_from_wide(path);
    while (agreement) {
        const Measure::FileResult result = write(*agreement);
        if (result.ok)
            return;
        if (!result.nameTaken) {
            showFileError(failedKey, path, result.message);
            return;
        }
        // Another file took the name while the question was open: it stays,
        // unless the user agrees to replace that one too.
        spdlog::warn("'{}' holds another file than the one the user agreed to replace; asking again",
                     file.string());
        const std::shared_ptr<IMainView> view =
            context && context->controller() ? context->controller()->view() : nullptr;
        const ReplaceAgreement asked = ReplaceAgreement::now(file.string());
        if (!asked.agreed) {
            agreement = asked; // gone again: the name is free
            continue;
        }
        if (!view || !view->askReplace(name_taken_question_text(path_to_wide(file.filename())))) {
            spdlog::info("'{}' is kept; nothing was written", file.string());
            return;
        }
        agreement = asked;
    }
}

void PluginMeasure::showFileError(const char* key, const std::wstring& path, const std::string& reason)
{
    std::wstring text = localized(key);
    try {
        text = utf8_to_wide(fmt::format(fmt::runtime(wide_to_utf8(text)), wide_to_utf8(path)));
    } catch (const std::exception& e) {
        // A language file's text that is no valid format still tells the user.
        spdlog::warn("The text of \"{}\" is no valid format: {}", key, e.what());
        text += L" " + path;
    }
    showFileError(text, reason);
}

void PluginMeasure::showFileError(const char* key, const std::string& reason)
{
    showFileError(localized(key), reason);
}

void PluginMeasure::showFileError(std::wstring text, const std::string& reason)
{
    const std::shared_ptr<IMainView> view =
        context && context->controller() ? context->controller()->view() : nullptr;
    if (!view)
        return;
    // The reason may quote a file's bytes that are not UTF-8 (a parser's
    // message about a Latin-1 objects file): shown all the same, as a
    // sentence of its own ("it is a folder" is written "It is a folder").
    if (!reason.empty()) {
        std::wstring words = utf8_to_wide_lossy(reason);
        if (words[0] >= L'a' && words[0] <= L'z')
            words[0] = static_cast<wchar_t>(words[0] - L'a' + L'A');
        text += L"\n\n" + words;
    }
    view->showMessageBox(localized("Measure/ErrorTitle"), text, nullptr, nullptr);
}

void PluginMeasure::exportCsv()
{
    const WorkspacePtr workspace = currentWorkspace();
    const auto fileDialogs = application::get_context();
    if (!workspace || !fileDialogs)
        return;
    std::wstring folder = last_directory();
    std::wstring path;
    if (!fileDialogs->saveFile(localized("Measure/ExportCSV") + L"...", L"CSV Files",
                               {{L"Text CSV", L".csv"}}, path, folder, application::ReplaceQuestion::Caller))
        return;
    writeNamedFile(
        path, mayReplace(path), "Measure/ExportFailed",
        [&workspace](const ReplaceAgreement& agreement) { return workspace->exportCsv(agreement); });
    set_last_directory(folder); // also when the user kept the old file
}

void PluginMeasure::saveObjects()
{
    const WorkspacePtr workspace = currentWorkspace();
    if (!workspace)
        return;
    std::wstring folder = last_directory();
    std::wstring path;
    const std::wstring filesName = localized("Measure/QuorelObjectsFiles");
    if (!askSaveFileName(localized("Measure/SaveObjects") + L"...", filesName, {{filesName, L".qrmo"}}, path,
                         folder))
        return;
    writeNamedFile(
        path, mayReplace(path), "Measure/SaveObjectsFailed",
        [&workspace](const ReplaceAgreement& agreement) { return workspace->saveObjects(agreement); });
    set_last_directory(folder);
}

void PluginMeasure::loadObjects()
{
    const WorkspacePtr workspace = currentWorkspace();
    const auto fileDialogs = application::get_context();
    if (!workspace || !fileDialogs)
        return;
    // The dialog's folder is not kept: loading leaves "lastDirectory" where saving put it.
    std::wstring folder = last_directory();
    std::wstring path;
    if (!fileDialogs->openFile(L"Load Objects", L"Quorel Objects Files ",
                               {{L"Quorel Objects Files", L".qrmo"}}, path, folder))
        return;
    const Measure::FileResult result =
        workspace->loadObjects(wide_to_utf8(path)); // nothing changes when it fails
    if (!result.ok) {
        showFileError("Measure/LoadObjectsFailed", result.message);
        return;
    }
    // Objects from an image of another size were stretched onto this one:
    // what they measure now is not what was saved.
    const std::shared_ptr<IMainView> view =
        context && context->controller() ? context->controller()->view() : nullptr;
    if (result.fitted && view)
        view->showMessageBox(localized("Messages/InfoMessageTitle"),
                             fit_note_text(path_to_wide(path_from_wide(path).filename()), *result.fitted),
                             nullptr, nullptr);
}

} // namespace app
