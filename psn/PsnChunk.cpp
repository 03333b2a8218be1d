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
    chunk->parent = this;
    children.push_back(chunk);
}

bool psn_chunk::remove_child(psn_chunk* chunk)
{
    const auto found = std::find(children.begin(), children.end(), chunk);
    if (found == children.end())
        return false;
    chunk->parent = nullptr;
    children.erase(found);
    return true;
}

void psn_chunk::remove_children()
{
    // Each child's destructor takes it out of the list.
    while (!children.empty())
        delete children.front();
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
    for (psn_chunk* child : children)
        if (child->id == childId)
            return child;
    return nullptr;
}

void psn_tracker_pool::keep_children_of(psn_chunk& list)
{
    for (psn_chunk* child : list.children)
    {
        child->parent = nullptr;
        spare.emplace_back(child);
    }
    list.children.clear();
}

psn_chunk* psn_tracker_pool::take(std::uint16_t trackerId)
{
    if (spare.empty())
        return nullptr;
    psn_chunk* tracker = spare.back().release();
    spare.pop_back();
    tracker->id = trackerId;
    tracker->last_header = 0;
    for (psn_chunk* child : tracker->children)
        child->last_header = 0;
    return tracker;
}

namespace
{
psn_chunk* newTracker(std::uint16_t trackerId, bool dataTracker)
{
    auto tracker = std::make_unique<psn_chunk>(trackerId, nullptr,
                                               dataTracker ? "PSN_DATA_TRACKER" : "PSN_INFO_TRACKER");
    if (dataTracker)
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
    return tracker.release();
}

// A reused tracker gets the payloads of a new one; the pool only holds trackers that newTracker built.
void clearPayloads(psn_chunk& tracker, bool dataTracker)
{
    if (dataTracker)
    {
        for (std::uint16_t vec = 0; vec < 3; ++vec)
            *static_cast<psn_vec3_data*>(tracker.find_child(vec)->get_data()) = psn_vec3_data();
        static_cast<psn_tracker_status_data*>(tracker.find_child(3)->get_data())->status = 0.0f;
    }
    else
    {
        static_cast<psn_name_data*>(tracker.find_child(0)->get_data())->name.clear();
    }
}

psn_chunk* findOrAddTracker(psn_chunk& list, psn_tracker_pool& pool, std::uint16_t trackerId, bool dataTracker)
{
    if (psn_chunk* existing = list.find_child(trackerId))
        return existing;
    psn_chunk* tracker = pool.take(trackerId);
    if (tracker != nullptr)
        clearPayloads(*tracker, dataTracker);
    else
        tracker = newTracker(trackerId, dataTracker);
    list.add_child(tracker);
    return tracker;
}
} // namespace

bool psn_data_tracker_list_chunk::deserialize_child(std::uint16_t childId, const char* bytes, std::size_t size)
{
    return findOrAddTracker(*this, pool, childId, true)->deserialize(bytes, size);
}

bool psn_info_tracker_list_chunk::deserialize_child(std::uint16_t childId, const char* bytes, std::size_t size)
{
    return findOrAddTracker(*this, pool, childId, false)->deserialize(bytes, size);
}
} // namespace psn
