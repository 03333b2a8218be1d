#pragma once

#include "psn/PsnChunk.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace psn
{
struct psn_tracker_record
{
    std::uint16_t id = 0;
    std::string name;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float speed[3] = {0.0f, 0.0f, 0.0f};
    float orientation[3] = {0.0f, 0.0f, 0.0f};
    float status = 0.0f;
};

// Reads PosiStageNet data and info datagrams and keeps the trackers of the last published frame.
// A frame is published when all its packets have been counted or, incomplete, when a packet of
// another frame arrives.
class psn_packet_decoder
{
public:
    psn_packet_decoder();
    ~psn_packet_decoder();

    psn_packet_decoder(const psn_packet_decoder&) = delete;
    psn_packet_decoder& operator=(const psn_packet_decoder&) = delete;

    bool decode(const std::string& packet);
    bool decode_data_packet(const char* bytes, std::size_t size);
    bool decode_info_packet(const char* bytes, std::size_t size);

    // Ordered by tracker id.
    const std::map<std::uint16_t, psn_tracker_record>& get_trackers() const { return trackers; }

    // Every name is remembered, for all 65,536 ids, so a name is kept as at most its first 255 bytes:
    // the table then holds at most 16 MiB of names, whatever a sender announces. Real tracker names
    // are a few words, and names are never forwarded.
    static constexpr std::size_t max_name_bytes = 255;

private:
    void set_pending(const psn_tracker_record& record);
    void publish_pending();

    psn_chunk* data_packet;
    psn_chunk* data_header;
    psn_data_tracker_list_chunk* data_tracker_list;
    psn_chunk* info_packet;
    psn_chunk* info_header;
    psn_chunk* info_system_name;
    psn_info_tracker_list_chunk* info_tracker_list;
    std::map<std::uint16_t, psn_tracker_record> trackers;
    std::map<std::uint16_t, psn_tracker_record> pending_trackers;
    // Map nodes of earlier frames, reused so that a steady stream of frames allocates none.
    std::vector<std::map<std::uint16_t, psn_tracker_record>::node_type> spare_nodes;
    std::map<std::uint16_t, std::string> tracker_names;
    std::uint8_t last_frame_id = 0;
    std::uint8_t frame_packets_received = 0;
};
} // namespace psn
