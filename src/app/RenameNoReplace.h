#pragma once

#include <string>

namespace app {

// Gives a file a new name only when nothing has that name: whatever holds it
// (a file, a link, a folder), whoever put it there and however shortly
// before, stays as it is. 0 when the file was moved; EEXIST when the name is
// taken (the file stays where it was); the errno of any other failure.
//
// The kernel's no-replace rename does it in one step. A file system without
// it links the file under the new name and unlinks the old one; one without
// hard links either takes the new name by creating it exclusively and then
// renames the file over that placeholder of its own.
int rename_no_replace(const std::string& from, const std::string& to);

// The three ways above. rename_no_replace starts with Rename and goes on to
// the next when the file system does not offer one; tests take each alone.
enum class NoReplaceWay { Rename, Link, Reserve };
int rename_no_replace(const std::string& from, const std::string& to, NoReplaceWay way);

} // namespace app
