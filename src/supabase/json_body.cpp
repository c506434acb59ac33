#include "supabase/json_body.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace supabase {

namespace {

// Builds the tree as nlohmann's own DOM parser does, but each object and array is assembled in a
// scratch list first and then moved, once, into storage of exactly its size. Growing a row map in
// place costs twice: doubling leaves a quarter of it unused on average, and each growth copies
// every member, values included, as a member's key is const.
class CompactBuilder {
public:
    explicit CompactBuilder(Row& root) : m_root(root) { }

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Row::number_integer_t value) { return add(value); }
    bool number_unsigned(Row::number_unsigned_t value) { return add(value); }
    bool number_float(Row::number_float_t value, const std::string&) { return add(value); }
    bool string(std::string& value) { return add(std::move(value)); }
    bool binary(Row::binary_t& value) { return add(Row::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(true); }
    bool key(std::string& name)
    {
        Frame& frame = innermost();
        auto& members = frame.members;
        const auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
        frame.named = std::size_t(same - members.begin());
        if (same == members.end()) members.emplace_back(std::move(name), Row());
        return true;
    }
    bool end_object()
    {
        Row object = Row::object();
        auto& fitted = object.get_ref<Row::object_t&>();
        auto& members = innermost().members;
        fitted.reserve(members.size());
        for (auto& [name, value] : members) fitted.emplace_back(std::move(name), std::move(value));
        return close(std::move(object));
    }

    bool start_array(std::size_t) { return open(false); }
    bool end_array()
    {
        auto& items = innermost().items;
        Row array = Row::array();
        array.get_ref<Row::array_t&>().assign(std::make_move_iterator(items.begin()),
                                              std::make_move_iterator(items.end()));
        return close(std::move(array));
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // One open object or array. Frames are kept for reuse by depth, so the scratch lists of the
    // rows of a long list are allocated once.
    struct Frame {
        bool isObject = false;
        std::vector<std::pair<std::string, Row>> members;
        std::size_t named = 0;  // the member named last
        Row::array_t items;
    };

    Frame& innermost() { return m_frames[m_depth - 1]; }

    bool open(bool isObject)
    {
        if (m_frames.size() == m_depth) m_frames.emplace_back();
        m_frames[m_depth++].isObject = isObject;
        return true;
    }

    bool close(Row container)
    {
        Frame& frame = innermost();
        frame.members.clear();
        frame.items.clear();
        --m_depth;
        return add(std::move(container));
    }

    // The value goes to the root, the end of the open array, or the member just named.
    bool add(Row value)
    {
        if (m_depth == 0) {
            m_root = std::move(value);
        } else if (Frame& frame = innermost(); frame.isObject) {
            frame.members[frame.named].second = std::move(value);
        } else {
            frame.items.push_back(std::move(value));
        }
        return true;
    }

    Row& m_root;
    std::vector<Frame> m_frames;
    std::size_t m_depth = 0;  // frames in use, innermost last
};

}  // namespace

std::optional<Row> parseCompact(const char* begin, const char* end)
{
    Row root;
    CompactBuilder builder(root);
    if (!Row::sax_parse(begin, end, &builder)) return std::nullopt;
    return root;
}

}  // namespace supabase
