// The image writer's files: the kind by the extension, the camera library's
// writers, and naming without replacing (a temporary beside the image, then
// its name or the next free one).

#include "model/SaveImageThread.h"

#include "app/Localization.h"
#include "app/OwnTemporaries.h"
#include "app/RenameNoReplace.h"
#include "app/Utf8.h"
#include "device/ImageBuffer.h"
#include "device/VsxError.h"
#include "model/SaveImageThreadState.h"

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vsxcore.h>

namespace app {

using save_image_detail::printable;

namespace {

// The extension of a path's file name as given: from the last dot of the name
// on; empty for none and for a name whose only dot is its first character.
std::wstring extension_of(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || dot == 0 || name == L"..")
        return {};
    return name.substr(dot);
}

std::wstring lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

// The camera library's reason for the failure in the record.
std::string reason_of(const vsx::Error& err)
{
    const std::string message = err.message();
    if (!message.empty())
        return message;
    return err.code == vsx::Error::kNoError ? std::string("the camera library gave no reason")
                                            : fmt::format("camera library error {}", err.code);
}

// "<stem>_<n><ext>" beside the path.
std::wstring numbered_after(const std::wstring& path, int n)
{
    const size_t slash = path.find_last_of(L'/');
    const size_t nameAt = slash == std::wstring::npos ? 0 : slash + 1;
    const std::wstring extension = extension_of(path);
    const std::wstring stem = path.substr(0, path.size() - extension.size());
    return stem.size() > nameAt ? stem + L"_" + std::to_wstring(n) + extension
                                : path + L"_" + std::to_wstring(n);
}

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); !what.empty() && at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Writes the image under a temporary name beside its own, then gives it its
// name, or the first name after it that is free, without replacing anything
// (unless its placement allows that for its own name). The name it gave.
std::wstring write_without_replacing(const save_image_thread::ImageWriter& writer,
                                     const save_image_thread::img_item& item, ImageFileKind kind,
                                     const std::function<void(const std::string&)>& warn)
{
    if (item.placement.makeFolder) {
        const std::filesystem::path folder = path_from_wide(item.path).parent_path();
        std::error_code error;
        if (!folder.empty())
            std::filesystem::create_directories(folder, error);
        if (error)
            throw ShownError("Messages/ImageFolderNotMade",
                             "Cannot write '{0}': its folder '{1}' cannot be made: {2}",
                             {printable(item.path), folder.string(), error.message()});
    }
    const std::wstring temporary = temporary_name_beside(item.path);
    const std::string from = wide_to_utf8(temporary);
    // The temporary goes, whatever happens, unless it became the image.
    struct Temporary {
        const std::string& path;
        bool placed = false;
        ~Temporary()
        {
            if (!placed)
                ::unlink(path.c_str());
        }
    } written{from};
    try {
        writer(*item.image, kind, temporary, std::clamp(item.quality, 1, 100));
    } catch (const std::exception& e) {
        // The library names the file it was given: the user knows the image's.
        throw std::runtime_error(replaced(e.what(), from, printable(item.path)));
    }

    std::wstring path = item.path;
    // The file the user agreed to replace is replaced only while the name
    // still holds it; the names after it replace nothing.
    std::optional<FileIdentity> replaces = item.placement.replaces;
    for (int tried = 1;; ++tried) {
        const std::string to = wide_to_utf8(path);
        const int error = ReplaceAgreement{to, replaces}.putInPlace(from);
        if (error == 0)
            break;
        if (error == ENOTSUP)
            throw ShownError("Messages/ImageNameNotSafe",
                             "Cannot write '{0}': the file system of its folder offers no way to give the "
                             "image its name without risking a file that takes that name at the same moment",
                             {to});
        if (error != EEXIST)
            throw ShownError("Messages/ImageNotWritten", "Cannot write '{0}': {1}",
                             {to, std::error_code(error, std::generic_category()).message()});
        if (tried >= save_image_thread::kMaxNamesTried)
            throw ShownError("Messages/ImageNamesTaken", "'{0}' and the {1} names after it are taken",
                             {printable(item.path), std::to_string(tried - 1)});
        if (tried == 1 && replaces)
            warn(fmt::format("'{}' holds another file than the one the user agreed to replace; that file "
                             "stays",
                             printable(item.path)));
        path = item.placement.nameAfter ? item.placement.nameAfter(path) : numbered_after(item.path, tried);
        replaces.reset();
    }
    written.placed = true;
    if (path != item.path) {
        warn(fmt::format("'{}' was taken while the image was written (by another program, or another copy "
                         "of this one); the image is written as '{}'",
                         printable(item.path), printable(path)));
    }
    return path;
}

} // namespace

std::optional<ImageFileKind> image_file_kind(const std::wstring& path)
{
    const std::wstring extension = lower(extension_of(path));
    if (extension == L".bmp")
        return ImageFileKind::Bmp;
    if (extension == L".png")
        return ImageFileKind::Png;
    if (extension == L".jpg" || extension == L".jpeg")
        return ImageFileKind::Jpeg;
    if (extension == L".tif" || extension == L".tiff")
        return ImageFileKind::Tiff;
    return std::nullopt;
}

void write_image_file(const ImageUtil::Image& image, ImageFileKind kind, const std::wstring& path,
                      int quality)
{
    vsx::Error err(vsx::Error::Record);
    const vsx::ImageType type{VSX_PIXELFORMAT_BGRA8, image.width(), image.height()};
    const auto buffer = vsx::ImageBuffer::wrapMemory(
        image.data(), static_cast<size_t>(image.height()) * image.stride(), image.stride(), type, err);
    if (!buffer)
        throw std::runtime_error("the image could not be handed to the camera library: " + reason_of(err));

    bool written = false;
    switch (kind) {
    case ImageFileKind::Bmp:
        written = buffer->saveAsBmp(path, err);
        break;
    case ImageFileKind::Png:
        written = buffer->saveAsPng(path, err);
        break;
    case ImageFileKind::Jpeg:
        written = buffer->saveAsJpeg(path, quality, err);
        break;
    case ImageFileKind::Tiff:
        written = buffer->saveAsTiff(path, err);
        break;
    }
    if (!written)
        throw std::runtime_error(reason_of(err));
}

void save_image_thread::save(const std::shared_ptr<img_item>& item)
{
    const Written written = saveItem(*shared_, item);
    if (item)
        complete(*shared_, *item, written.outcome, written.reason, written.as);
}

save_image_thread::Written save_image_thread::saveItem(Shared& shared, const std::shared_ptr<img_item>& item)
{
    Written written;
    try {
        if (!item || !item->image)
            throw ShownError("Messages/ImageMissing", "there is no image to write", {});
        const std::optional<ImageFileKind> kind = image_file_kind(item->path);
        if (!kind)
            throw ShownError("Messages/ImageKindUnknown",
                             "'{0}' does not end in .bmp, .png, .jpg, .jpeg, .tif or .tiff",
                             {printable(item->path)});
        sweepFolderOf(shared, item->path);
        written.as = write_without_replacing(shared.writer, *item, *kind, [&shared](const std::string& text) {
            tell(shared, spdlog::level::warn, text);
        });
    } catch (const std::exception& e) {
        written.outcome = SaveOutcome::Failed;
        written.reason = SaveReason::of(e);
        // A caller that hears of its image through done is told there alone.
        report(shared, fmt::format("failed to save image: {}", written.reason.text), !(item && item->done));
    }
    return written;
}

} // namespace app
