#pragma once

#include "app/RefusedFile.h"

#include <string>
#include <utility>
#include <vector>

namespace quorel::test {

// Collects the refused files the program tells of (path, kept copy) while it
// lives; the notice is taken away again when it goes.
struct RefusedNotices {
    RefusedNotices()
    {
        app::set_refused_file_notice(
            [this](const std::wstring& path, const std::wstring& kept) { told.emplace_back(path, kept); });
    }
    ~RefusedNotices() { app::set_refused_file_notice({}); }
    RefusedNotices(const RefusedNotices&) = delete;
    RefusedNotices& operator=(const RefusedNotices&) = delete;

    std::vector<std::pair<std::wstring, std::wstring>> told;
};

} // namespace quorel::test
