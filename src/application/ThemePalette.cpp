/*
 * Builds the dark palette and installs the dark style sheet from the data folder together with it.
 * load_dark_theme reads the sheet and substitutes the data folder for its placeholder. It then
 * sets the sheet on the application and sets dark_theme_palette() as the application palette.
 */
#include "application/ThemePalette.h"

#include "app/AppFolders.h"
#include "app/TextFile.h"
#include "app/Utf8.h"

#include <QApplication>
#include <QColor>
#include <filesystem>
#include <spdlog/spdlog.h>
#include <string>

namespace application {

QPalette dark_theme_palette()
{
    const QColor window(0x2d, 0x2d, 0x30);
    const QColor text(0xf1, 0xf1, 0xf1);
    const QColor base(0x25, 0x25, 0x26);
    const QColor disabledText(0x7a, 0x7a, 0x7a);
    // Constructing from the window colour gives every role a value derived from it; the lines
    // after override the roles this theme sets itself.
    QPalette palette(window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2c));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3e, 0x3e, 0x42));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xff, 0x40, 0x40));
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x7a, 0xcc));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x1b, 0x1b, 0x1c));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Link, QColor(0x3f, 0xa9, 0xf5));
    palette.setColor(QPalette::PlaceholderText, disabledText);
    // Disabled widgets show these three text roles dimmed; other disabled roles keep what the
    // constructor derived.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

void load_dark_theme()
{
    namespace fs = std::filesystem;
    const fs::path dataDir = app::path_from_wide(app::get_data_directory());
    const fs::path path = dataDir / "dark-theme.txt";
    // A missing sheet returns silently and leaves both the style sheet and the palette unchanged;
    // a read error is logged and does the same.
    if (!fs::exists(path))
        return;
    std::string sheet;
    try {
        sheet = app::read_text_file(app::path_to_wide(path));
    } catch (const std::exception& e) {
        spdlog::error("qt_context::loadStyleSheet() failed: {}", e.what());
        return;
    }
    const std::string token = "_DATA_PATH_";
    const std::string replacement = dataDir.string();
    // pos moves past each inserted folder path, so a path that itself contains the token is not
    // replaced again. For example, "url(_DATA_PATH_/a.png)" with folder "/d" becomes
    // "url(/d/a.png)".
    for (size_t pos = sheet.find(token); pos != std::string::npos; pos = sheet.find(token, pos)) {
        sheet.replace(pos, token.size(), replacement);
        pos += replacement.size();
    }
    qApp->setStyleSheet(QString::fromUtf8(sheet.data(), static_cast<int>(sheet.size())));
    QApplication::setPalette(dark_theme_palette());
}

} // namespace application
