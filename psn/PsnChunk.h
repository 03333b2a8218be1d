#pragma once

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

    psn_chunk* parent = nullptr;
    std::vector<psn_chunk*> children;
    std::uint16_t id;
    std::string name;
    std::uint32_t last_header = 0;
    psn_chunk_data* data;
};

// Tracker chunks that a tracker list has let go of, kept so that a stream of packets does not build
// every tracker anew; a tracker taken from here is reset to the state of a newly built one.
class psn_tracker_pool
{
public:
    // Detaches every child of the list, in order, into the pool.
    void keep_children_of(psn_chunk& list);
    // A kept tracker under the given id with no header read, its payloads as they were left; null when
    // none is left.
    psn_chunk* take(std::uint16_t trackerId);

private:
    std::vector<std::unique_ptr<psn_chunk>> spare;
};

// Tracker lists create a tracker chunk, with its fixed sub-chunks, the first time a tracker id
// appears in them.
class psn_data_tracker_list_chunk : public psn_chunk
{
public:
    using psn_chunk::psn_chunk;
    ~psn_data_tracker_list_chunk() override = default;
    bool deserialize_child(std::uint16_t childId, const char* bytes, std::size_t size) override;
    // Empties the list like remove_children, but keeps the trackers for reuse.
    void recycle_children() { pool.keep_children_of(*this); }

private:
    psn_tracker_pool pool;
};

class psn_info_tracker_list_chunk : public psn_chunk
{
public:
    using psn_chunk::psn_chunk;
    ~psn_info_tracker_list_chunk() override = default;
    bool deserialize_child(std::uint16_t childId, const char* bytes, std::size_t size) override;
    // Empties the list like remove_children, but keeps the trackers for reuse.
    void recycle_children() { pool.keep_children_of(*this); }

private:
    psn_tracker_pool pool;
};
} // namespace psn
