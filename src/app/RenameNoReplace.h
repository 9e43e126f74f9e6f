#pragma once

#include <functional>
#include <string>

namespace app {

// Gives a file a new name only when nothing has that name: whatever holds it
// (a file, a link, a folder), whoever put it there and however shortly
// before, stays as it is. 0 when the file was moved; EEXIST when the name is
// taken (the file stays where it was); ENOTSUP when the file system offers no
// way to do it; the errno of any other failure.
//
// The kernel's no-replace rename does it in one step. A file system without
// it links the file under the new name and unlinks the old one. One without
// hard links either claims the name with a symbolic link to the file, which
// is made only where nothing has the name, and then renames the file over
// its own link: a program that ends between the two steps leaves the name
// leading to the whole file (finish_claim completes the move later), never an
// empty file, and a name that someone else's file took from the link stays
// theirs.
int rename_no_replace(const std::string& from, const std::string& to);

// The three ways above. rename_no_replace starts with Rename and goes on to
// the next when the file system does not offer one; tests take each alone.
// between (tests) runs once a link way holds the new name, before it lets go
// of the old one.
enum class NoReplaceWay { Rename, Link, SymbolicLink };
int rename_no_replace(const std::string& from, const std::string& to, NoReplaceWay way,
                      const std::function<void()>& between = {});

// The target of the symbolic link by which the SymbolicLink way claims `to`
// for `from`: from's file name when both are in one folder, else from's
// absolute path.
std::string claim_link_target(const std::string& from, const std::string& to);

// Completes a SymbolicLink move that a program left between its two steps:
// renames `from` over `link` when that is still the link claiming the name
// for it. 0 when the file has its name; EEXIST when the link is not (or no
// longer) that claim; the errno of any other failure.
int finish_claim(const std::string& from, const std::string& link);

} // namespace app
