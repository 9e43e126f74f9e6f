// Leaks on purpose, to show that the leak checker, given tests/lsan.supp,
// still reports FreeType objects that our code makes and loses: a FreeType
// library (FT_Init_FreeType) and a face opened in it (FT_New_Face), sized
// and with a glyph rendered, neither given back (FT_Done_Face,
// FT_Done_FreeType). Their blocks are allocated inside FreeType, so their
// stacks pass through it: an entry naming the library, or a function of it
// that our code calls, would hide them. The test passes when the library's
// block is reported as a direct leak and the face's blocks as indirect ones.
//
// That is all it shows. The face is reported only because its library is
// lost with it: a library lists every face opened in it, so a face lost in
// a library still held is reachable and no leak. The font code
// (src/kyrgx/ImageFont.cpp) keeps its library for the whole run, so a face
// it forgot would not be reported here; the count of the blocks FreeType
// holds for that library catches it instead
// (GraphicsTest.EveryFaceTheFontCodeOpensIsDoneWithItsFont).
// Built in every AddressSanitizer build and run by `./test.sh --asan`.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <thread>

namespace {

// Written and then cleared, so that nothing reaches the lost objects at the
// leak check. The case runs on a thread of its own that has ended by then:
// a copy of a pointer left in a dead frame of the main thread's stack, which
// the checker scans, would keep the objects reachable.
void* volatile g_lastObject = nullptr;

int lose_library_and_face()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return 2;
    FT_Face face = nullptr;
    if (FT_New_Face(library, QUOREL_CANARY_FONT, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, 16) != 0 ||
        FT_Load_Char(face, 'Q', FT_LOAD_RENDER) != 0)
        return 2;
    g_lastObject = library;
    g_lastObject = face;
    g_lastObject = nullptr;
    return 0;
}

} // namespace

int main()
{
    int result = 2;
    std::thread([&result] { result = lose_library_and_face(); }).join();
    std::printf("lost a FreeType library and face: %s\n", result == 0 ? "yes" : "no");
    return result;
}
