#include "app/JsonText.h"

#include <algorithm>

namespace app {

namespace {

// The offset of the first bracket past the bound, or text.size() when there is none.
size_t first_too_deep(const std::string& text)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character never ends the string
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return i;
        } else if (c == ']' || c == '}') {
            depth = std::max(depth - 1, 0);
        }
    }
    return text.size();
}

void check_depth(const std::string& text)
{
    const size_t at = first_too_deep(text);
    if (at < text.size())
        throw nlohmann::json::parse_error::create(
            101, at + 1, "arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) + " levels",
            nullptr);
}

// Hands the watcher of parse_json what the reader meets, at the depths that
// nlohmann::json's parser callback gives: the start of each object and
// array, each key and each other value, while nothing is built.
class Watching : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Watching(const nlohmann::json::parser_callback_t& watcher) : watcher_(watcher) {}

    bool null() override { return value(nullptr); }
    bool boolean(bool v) override { return value(v); }
    bool number_integer(number_integer_t v) override { return value(v); }
    bool number_unsigned(number_unsigned_t v) override { return value(v); }
    bool number_float(number_float_t v, const string_t&) override { return value(v); }
    bool string(string_t& v) override { return value(v); }
    bool binary(binary_t& v) override { return value(nlohmann::json::binary(v)); }
    bool start_object(std::size_t) override { return start(nlohmann::json::parse_event_t::object_start); }
    bool key(string_t& v) override
    {
        nlohmann::json parsed = v;
        watcher_(depth_, nlohmann::json::parse_event_t::key, parsed);
        return true;
    }
    bool end_object() override { return end(); }
    bool start_array(std::size_t) override { return start(nlohmann::json::parse_event_t::array_start); }
    bool end_array() override { return end(); }
    // The parse that builds the value reports the fault.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override
    {
        return false;
    }

private:
    bool value(nlohmann::json parsed)
    {
        watcher_(depth_, nlohmann::json::parse_event_t::value, parsed);
        return true;
    }
    bool start(nlohmann::json::parse_event_t event)
    {
        nlohmann::json parsed(nlohmann::json::value_t::discarded);
        watcher_(depth_++, event, parsed);
        return true;
    }
    bool end()
    {
        --depth_;
        return true;
    }

    const nlohmann::json::parser_callback_t& watcher_;
    int depth_ = 0;
};

} // namespace

nlohmann::json parse_json(const std::string& text)
{
    check_depth(text);
    return nlohmann::json::parse(text);
}

nlohmann::json parse_json(const std::string& text, const nlohmann::json::parser_callback_t& watcher)
{
    check_depth(text);
    // The watcher reads in a pass of its own: nlohmann::json's parser with a
    // callback looks through an array's elements at the end of each object in
    // it, which took seconds over a file's twenty thousand points.
    Watching watching(watcher);
    nlohmann::json::sax_parse(text, &watching);
    return nlohmann::json::parse(text);
}

} // namespace app
