#include "psn/PsnChunk.h"

#include <algorithm>
#include <cstring>

namespace psn
{
namespace
{
std::uint32_t readLittleEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8
        | static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void writeLittleEndian32(char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

float readFloat(const char* bytes)
{
    const std::uint32_t bits = readLittleEndian32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void writeFloat(char* bytes, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeLittleEndian32(bytes, bits);
}

constexpr std::uint32_t lengthOf(std::uint32_t header) { return (header >> 16) & 0x7FFF; }
constexpr bool hasSubChunks(std::uint32_t header) { return (header & 0x80000000u) != 0; }
} // namespace

std::size_t psn_vec3_data::get_size() const { return 12; }

void psn_vec3_data::serialize(char* destination) const
{
    writeFloat(destination, x);
    writeFloat(destination + 4, y);
    writeFloat(destination + 8, z);
}

void psn_vec3_data::deserialize(const char* source, std::size_t length)
{
    if (length < get_size())
        return;
    x = readFloat(source);
    y = readFloat(source + 4);
    z = readFloat(source + 8);
}

std::size_t psn_packet_header_data::get_size() const { return 12; }

void psn_packet_header_data::serialize(char* destination) const
{
    writeLittleEndian32(destination, static_cast<std::uint32_t>(timestamp));
    writeLittleEndian32(destination + 4, static_cast<std::uint32_t>(timestamp >> 32));
    destination[8] = static_cast<char>(version_high);
    destination[9] = static_cast<char>(version_low);
    destination[10] = static_cast<char>(frame_id);
    destination[11] = static_cast<char>(frame_packet_count);
}

void psn_packet_header_data::deserialize(const char* source, std::size_t length)
{
    if (length < get_size())
        return;
    timestamp = static_cast<std::uint64_t>(readLittleEndian32(source))
        | static_cast<std::uint64_t>(readLittleEndian32(source + 4)) << 32;
    version_high = static_cast<std::uint8_t>(source[8]);
    version_low = static_cast<std::uint8_t>(source[9]);
    frame_id = static_cast<std::uint8_t>(source[10]);
    frame_packet_count = static_cast<std::uint8_t>(source[11]);
}

std::size_t psn_tracker_status_data::get_size() const { return 4; }

void psn_tracker_status_data::serialize(char* destination) const { writeFloat(destination, status); }

void psn_tracker_status_data::deserialize(const char* source, std::size_t length)
{
    if (length < get_size())
        return;
    status = readFloat(source);
}

std::size_t psn_name_data::get_size() const { return name.size(); }

void psn_name_data::serialize(char* destination) const
{
    if (!name.empty())
        std::memcpy(destination, name.data(), name.size());
}

void psn_name_data::deserialize(const char* source, std::size_t length)
{
    name.clear();
    if (length > 0)
        name.assign(source, length);
}

psn_chunk::psn_chunk(std::uint16_t chunkId, psn_chunk_data* payload, const std::string& chunkName)
    : id(chunkId), name(chunkName), data(payload)
{
}

psn_chunk::~psn_chunk()
{
    delete data;
    data = nullptr;
    if (parent != nullptr)
        parent->remove_child(this);
    remove_children();
}

bool psn_chunk::deserialize(const char* bytes, std::size_t size)
{
    if (size < 4)
        return false;
    const std::uint32_t header = readLittleEndian32(bytes);
    last_header = header;
    if ((header & 0xFFFF) != id)
        return false;
    const std::size_t length = lengthOf(header);
    if (4 + length > size)
        return false;

    if (!hasSubChunks(header))
    {
        if (data != nullptr)
            data->deserialize(bytes + 4, length);
        return true;
    }

    // Only this chunk's own data field is walked; trailing bytes shorter than a header are ignored.
    const char* cursor = bytes + 4;
    std::size_t remaining = length;
    bool result = true;
    while (remaining >= 4 && result)
    {
        const std::uint32_t subHeader = readLittleEndian32(cursor);
        const std::size_t subSize = 4 + static_cast<std::size_t>(lengthOf(subHeader));
        if (subSize > remaining)
            return false;
        result = deserialize_child(static_cast<std::uint16_t>(subHeader & 0xFFFF), cursor, remaining);
        if (result)
        {
            cursor += subSize;
            remaining -= subSize;
        }
    }
    return result;
}

bool psn_chunk::deserialize_child(std::uint16_t childId, const char* bytes, std::size_t size)
{
    if (psn_chunk* child = find_child(childId))
        return child->deserialize(bytes, size);
    return true;
}

void psn_chunk::add_child(psn_chunk* chunk)
{
    // chunk->has_ancestor(this) is has_descendant(chunk), found by walking up instead of through the
    // whole subtree: a list of many trackers would otherwise be searched once per added tracker.
    if (chunk == nullptr || chunk == this || chunk->has_ancestor(this) || has_ancestor(chunk))
        return;
    if (chunk->parent != nullptr)
        chunk->parent->remove_child(chunk);
    lose_tracker_shape();
    chunk->parent = this;
    children.push_back(chunk);
    if (index && index->find(chunk->id) == nullptr)
        index->set(chunk->id, chunk);
}

bool psn_chunk::remove_child(psn_chunk* chunk)
{
    if (chunk == nullptr || chunk->parent != this)
        return false;
    const auto found = std::find(children.begin(), children.end(), chunk);
    if (found == children.end())
        return false;
    lose_tracker_shape();
    chunk->parent = nullptr;
    const auto later = children.erase(found);
    forget_in_index(chunk, later);
    return true;
}

void psn_chunk::lose_tracker_shape()
{
    shape = psn_tracker_shape::none;
    if (parent != nullptr)
        parent->shape = psn_tracker_shape::none;
}

// A removed child that was the first of its id hands its place in the index to the next one, which can
// only stand after it.
void psn_chunk::forget_in_index(const psn_chunk* child, std::vector<psn_chunk*>::const_iterator later)
{
    if (!index || index->find(child->id) != child)
        return;
    const auto next = std::find_if(later, children.cend(), [&](const psn_chunk* c) { return c->id == child->id; });
    index->set(child->id, next == children.cend() ? nullptr : *next);
}

std::vector<psn_chunk*> psn_chunk::detach_children()
{
    if (!children.empty())
        lose_tracker_shape();
    std::vector<psn_chunk*> detached;
    detached.swap(children);
    for (psn_chunk* child : detached)
    {
        child->parent = nullptr;
        if (index)
            index->set(child->id, nullptr);
    }
    return detached;
}

void psn_chunk::remove_children()
{
    // Detached first, so that no child has to look itself up in the list while it is destroyed: a
    // list of thousands of children is emptied in one pass. They are destroyed in list order.
    for (psn_chunk* child : detach_children())
        delete child;
}

bool psn_chunk::has_descendant(const psn_chunk* chunk) const
{
    if (chunk == nullptr)
        return false;
    for (const psn_chunk* child : children)
        if (child == chunk || child->has_descendant(chunk))
            return true;
    return false;
}

bool psn_chunk::has_ancestor(const psn_chunk* chunk) const
{
    if (chunk == nullptr)
        return false;
    for (const psn_chunk* up = parent; up != nullptr; up = up->parent)
        if (up == chunk)
            return true;
    return false;
}

psn_chunk* psn_chunk::find_child(std::uint16_t childId) const
{
    if (index)
        return index->find(childId);
    for (psn_chunk* child : children)
        if (child->id == childId)
            return child;
    return nullptr;
}

void psn_child_index::set(std::uint16_t childId, psn_chunk* chunk)
{
    auto& page = pages[childId >> 8];
    if (!page)
    {
        if (chunk == nullptr)
            return;
        page = std::make_unique<std::array<psn_chunk*, 256>>();
        page->fill(nullptr);
    }
    (*page)[childId & 0xFF] = chunk;
}

void psn_chunk::index_children_by_id()
{
    index = std::make_unique<psn_child_index>();
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        index->set((*child)->id, *child);
}

void psn_tracker_pool::keep_children_of(psn_chunk& list)
{
    std::vector<psn_chunk*> detached = list.detach_children();
    for (psn_chunk* child : detached)
    {
        if (child->shape != trackers)
        {
            delete child;
            continue;
        }
        if (trackers == psn_tracker_shape::info)
        {
            std::string& kept = static_cast<psn_name_data*>(child->children[0]->data)->name;
            if (kept.capacity() > kept_name_capacity)
                std::string().swap(kept);
        }
        spare.emplace_back(child);
    }
    // The list keeps the storage of its vector for the next packet.
    detached.clear();
    detached.swap(list.children);
}

// The pool holds only trackers of its own shape, so the payload types are known.
void psn_tracker_pool::reset_payloads(psn_chunk& tracker) const
{
    for (psn_chunk* sub : tracker.children)
        sub->last_header = 0;
    const auto& subs = tracker.children;
    if (trackers == psn_tracker_shape::info)
    {
        static_cast<psn_name_data*>(subs[0]->data)->name.clear();
        return;
    }
    for (std::size_t vec = 0; vec < 3; ++vec)
        *static_cast<psn_vec3_data*>(subs[vec]->data) = psn_vec3_data();
    static_cast<psn_tracker_status_data*>(subs[3]->data)->status = 0.0f;
}

psn_chunk* psn_tracker_pool::take(std::uint16_t trackerId)
{
    if (!spare.empty())
    {
        psn_chunk* tracker = spare.back().release();
        spare.pop_back();
        tracker->id = trackerId;
        tracker->last_header = 0;
        reset_payloads(*tracker);
        return tracker;
    }
    auto tracker = std::make_unique<psn_chunk>(
        trackerId, nullptr, trackers == psn_tracker_shape::data ? "PSN_DATA_TRACKER" : "PSN_INFO_TRACKER");
    if (trackers == psn_tracker_shape::data)
    {
        tracker->add_child(new psn_chunk(0, new psn_vec3_data, "PSN_DATA_TRACKER_POS"));
        tracker->add_child(new psn_chunk(1, new psn_vec3_data, "PSN_DATA_TRACKER_SPEED"));
        tracker->add_child(new psn_chunk(2, new psn_vec3_data, "PSN_DATA_TRACKER_ORI"));
        tracker->add_child(new psn_chunk(3, new psn_tracker_status_data, "PSN_DATA_TRACKER_STATUS"));
    }
    else
    {
        tracker->add_child(new psn_chunk(0, new psn_name_data, "PSN_INFO_TRACKER_NAME"));
    }
    tracker->shape = trackers;
    return tracker.release();
}

namespace
{
psn_chunk* findOrAddTracker(psn_chunk& list, psn_tracker_pool& pool, std::uint16_t trackerId)
{
    if (psn_chunk* existing = list.find_child(trackerId))
        return existing;
    psn_chunk* tracker = pool.take(trackerId);
    list.add_child(tracker);
    return tracker;
}
} // namespace

psn_data_tracker_list_chunk::psn_data_tracker_list_chunk(std::uint16_t listId, psn_chunk_data* payload,
                                                         const std::string& listName)
    : psn_chunk(listId, payload, listName)
{
    index_children_by_id();
}

bool psn_data_tracker_list_chunk::deserialize_child(std::uint16_t childId, const char* bytes, std::size_t size)
{
    return findOrAddTracker(*this, pool, childId)->deserialize(bytes, size);
}

psn_info_tracker_list_chunk::psn_info_tracker_list_chunk(std::uint16_t listId, psn_chunk_data* payload,
                                                         const std::string& listName)
    : psn_chunk(listId, payload, listName)
{
    index_children_by_id();
}

bool psn_info_tracker_list_chunk::deserialize_child(std::uint16_t childId, const char* bytes, std::size_t size)
{
    return findOrAddTracker(*this, pool, childId)->deserialize(bytes, size);
}
} // namespace psn
