#pragma once

#include <QPalette>

namespace application {

// The application palette that goes with the dark style sheet
// ("dark-theme.txt"): what draws through the palette rather than the style
// sheet (item texts with their own brush, the theme's file selector, standard
// icons) sees the same dark colours.
QPalette dark_theme_palette();

// Installs the style sheet of the data folder's "dark-theme.txt" on the
// application ("_DATA_PATH_" stands for the data folder) with the palette
// above; a missing file leaves Qt's default style. The program's windows and
// its dialogs' process look the same.
void load_dark_theme();

} // namespace application
