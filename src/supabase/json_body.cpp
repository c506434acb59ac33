#include "supabase/json_body.h"

#include <string>
#include <vector>

namespace supabase {

namespace {

// Builds the tree as nlohmann's own DOM parser does, but gives each object and array back its
// spare capacity once it is complete. Growing by doubling leaves a quarter of a row map unused on
// average, and a large answer is mostly row maps.
class CompactBuilder {
public:
    explicit CompactBuilder(Row& root) : m_root(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Row::number_integer_t value) { return add(value); }
    bool number_unsigned(Row::number_unsigned_t value) { return add(value); }
    bool number_float(Row::number_float_t value, const std::string&) { return add(value); }
    bool string(std::string& value) { return add(std::move(value)); }
    bool binary(Row::binary_t& value) { return add(Row::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Row::object()); }
    bool key(std::string& name)
    {
        m_member = &m_open.back()->get_ref<Row::object_t&>()[std::move(name)];
        return true;
    }
    bool end_object()
    {
        fitToSize(m_open.back()->get_ref<Row::object_t&>());
        m_open.pop_back();
        return true;
    }

    bool start_array(std::size_t) { return open(Row::array()); }
    bool end_array()
    {
        m_open.back()->get_ref<Row::array_t&>().shrink_to_fit();
        m_open.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Where the next value goes: the root, the end of the open array, or the member just named.
    Row* place(Row value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Row& parent = *m_open.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<Row::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    // shrink_to_fit() would copy every member, values included, as a member's key is const.
    static void fitToSize(Row::object_t& members)
    {
        if (members.capacity() == members.size()) return;
        Row::object_t fitted;
        fitted.reserve(members.size());
        for (auto& [name, value] : members) fitted.emplace_back(name, std::move(value));
        members.swap(fitted);
    }

    bool add(Row value)
    {
        place(std::move(value));
        return true;
    }

    bool open(Row container)
    {
        m_open.push_back(place(std::move(container)));
        return true;
    }

    Row& m_root;
    std::vector<Row*> m_open;   // the objects and arrays being filled, innermost last
    Row* m_member = nullptr;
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
