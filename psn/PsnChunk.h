#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace psn
{
// The payload of a chunk whose data field is not a sequence of sub-chunks.
class psn_chunk_data
{
public:
    virtual ~psn_chunk_data() = default;
    virtual std::size_t get_size() const = 0;
    // Writes exactly get_size() bytes; the caller provides the room.
    virtual void serialize(char* destination) const = 0;
    virtual void deserialize(const char* source, std::size_t length) = 0;
};

class psn_vec3_data : public psn_chunk_data
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    std::size_t get_size() const override;
    void serialize(char* destination) const override;
    void deserialize(const char* source, std::size_t length) override;
};

class psn_packet_header_data : public psn_chunk_data
{
public:
    std::uint64_t timestamp = 0;
    std::uint8_t version_high = 0;
    std::uint8_t version_low = 0;
    std::uint8_t frame_id = 0;
    std::uint8_t frame_packet_count = 0;

    std::size_t get_size() const override;
    void serialize(char* destination) const override;
    void deserialize(const char* source, std::size_t length) override;
};

class psn_tracker_status_data : public psn_chunk_data
{
public:
    float status = 0.0f;

    std::size_t get_size() const override;
    void serialize(char* destination) const override;
    void deserialize(const char* source, std::size_t length) override;
};

// A name takes the whole data field, zero bytes included.
class psn_name_data : public psn_chunk_data
{
public:
    std::string name;

    std::size_t get_size() const override;
    void serialize(char* destination) const override;
    void deserialize(const char* source, std::size_t length) override;
};

// The fixed shapes of tracker chunks that the tracker lists build.
enum class psn_tracker_shape : std::uint8_t
{
    none,
    data, // sub-chunks 0-2 position, speed and orientation, 3 status
    info  // sub-chunk 0 name
};

class psn_chunk;

// The first child of every id, for lists that may hold thousands of children. Ids are kept in pages
// of 256, made as their ids turn up and kept for the next packets: a list of a few trackers costs a few
// KiB, a full one at most 512 KiB, and a lookup is two steps.
class psn_child_index
{
public:
    psn_chunk* find(std::uint16_t childId) const
    {
        const auto& page = pages[childId >> 8];
        return page ? (*page)[childId & 0xFF] : nullptr;
    }
    void set(std::uint16_t childId, psn_chunk* chunk);

private:
    std::array<std::unique_ptr<std::array<psn_chunk*, 256>>, 256> pages;
};

// One node of a chunk tree. A chunk owns its payload and its children; destroying it detaches it from
// its parent and destroys its subtree.
class psn_chunk
{
public:
    psn_chunk(std::uint16_t id, psn_chunk_data* data, const std::string& name);
    virtual ~psn_chunk();

    psn_chunk(const psn_chunk&) = delete;
    psn_chunk& operator=(const psn_chunk&) = delete;

    // Reads one chunk from `size` bytes; false when the header does not match or anything overruns.
    bool deserialize(const char* bytes, std::size_t size);

    // Reads the sub-chunk at `bytes`; `size` runs to the end of this chunk's data field.
    virtual bool deserialize_child(std::uint16_t childId, const char* bytes, std::size_t size);

    void add_child(psn_chunk* chunk);
    bool remove_child(psn_chunk* chunk);
    void remove_children();
    bool has_descendant(const psn_chunk* chunk) const;
    bool has_ancestor(const psn_chunk* chunk) const;
    psn_chunk* find_child(std::uint16_t childId) const;

    std::vector<psn_chunk*> get_children() const { return children; }
    // The same list without a copy, for walks on every packet; valid until the children change.
    const std::vector<psn_chunk*>& child_chunks() const { return children; }
    psn_chunk* get_parent() const { return parent; }
    psn_chunk_data* get_data() const { return data; }
    std::uint16_t get_id() const { return id; }

protected:
    friend class psn_tracker_pool;

    // For lists that may hold thousands of children: find_child then answers from a table by id
    // instead of walking the list, so that reading such a list stays linear in its length. Call it
    // while the chunk has no children.
    void index_children_by_id();

    psn_chunk* parent = nullptr;
    std::vector<psn_chunk*> children;
    std::uint16_t id;
    std::string name;
    std::uint32_t last_header = 0;
    psn_chunk_data* data;

private:
    void forget_in_index(const psn_chunk* child, std::vector<psn_chunk*>::const_iterator later);
    // Empties the list in one pass and hands its former children, in order, to the caller.
    std::vector<psn_chunk*> detach_children();
    // Children of this chunk or of its parent are changing.
    void lose_tracker_shape();

    std::unique_ptr<psn_child_index> index; // null: children are found by walking the list
    // Set by the pool that built this tracker, and lost by any change to the children of the tracker
    // or of its sub-chunks: a pool takes back only trackers whose payloads it knows.
    psn_tracker_shape shape = psn_tracker_shape::none;
};

// Tracker chunks that a tracker list has let go of, kept so that a stream of packets does not build
// every tracker anew; a tracker taken from here is reset to the state of a newly built one.
class psn_tracker_pool
{
public:
    explicit psn_tracker_pool(psn_tracker_shape builds) : trackers(builds) {}

    // Empties the list, keeping in the pool, in list order, the trackers that a pool of the same kind
    // built and that nobody has reshaped since; any other child is destroyed, as remove_children would.
    void keep_children_of(psn_chunk& list);
    // A tracker under the given id, taken from the pool or newly built: detached, no header read,
    // its payloads zero or empty.
    psn_chunk* take(std::uint16_t trackerId);

private:
    // What a kept tracker's name may go on holding: a name that needed more gives its storage back,
    // so that the pool never holds more than this per tracker, whatever names came by.
    static constexpr std::size_t kept_name_capacity = 255;

    void reset_payloads(psn_chunk& tracker) const;

    psn_tracker_shape trackers;
    std::vector<std::unique_ptr<psn_chunk>> spare;
};

// Tracker lists create a tracker chunk, with its fixed sub-chunks, the first time a tracker id
// appears in them.
class psn_data_tracker_list_chunk : public psn_chunk
{
public:
    psn_data_tracker_list_chunk(std::uint16_t id, psn_chunk_data* data, const std::string& name);
    ~psn_data_tracker_list_chunk() override = default;
    bool deserialize_child(std::uint16_t childId, const char* bytes, std::size_t size) override;
    // Empties the list like remove_children, but keeps the trackers for reuse.
    void recycle_children() { pool.keep_children_of(*this); }

private:
    psn_tracker_pool pool{psn_tracker_shape::data};
};

class psn_info_tracker_list_chunk : public psn_chunk
{
public:
    psn_info_tracker_list_chunk(std::uint16_t id, psn_chunk_data* data, const std::string& name);
    ~psn_info_tracker_list_chunk() override = default;
    bool deserialize_child(std::uint16_t childId, const char* bytes, std::size_t size) override;
    // Empties the list like remove_children, but keeps the trackers for reuse.
    void recycle_children() { pool.keep_children_of(*this); }

private:
    psn_tracker_pool pool{psn_tracker_shape::info};
};
} // namespace psn
