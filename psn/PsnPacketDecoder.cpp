#include "psn/PsnPacketDecoder.h"

#include <utility>

namespace psn
{
namespace
{
// The tracker list gives every data tracker these children and payload types.
void copyVec3(const psn_chunk& tracker, std::uint16_t childId, float (&target)[3])
{
    const auto& vec = static_cast<const psn_vec3_data&>(*tracker.find_child(childId)->get_data());
    target[0] = vec.x;
    target[1] = vec.y;
    target[2] = vec.z;
}

// A string that grows doubles its storage; a name never keeps more than the bound needs.
void trimName(std::string& name)
{
    if (name.capacity() > psn_packet_decoder::max_name_bytes)
        name.shrink_to_fit();
}
} // namespace

psn_packet_decoder::psn_packet_decoder()
    : data_packet(new psn_chunk(0x6755, nullptr, "PSN_DATA_PACKET")),
      data_header(new psn_chunk(0, new psn_packet_header_data, "PSN_DATA_PACKET_HEADER")),
      data_tracker_list(new psn_data_tracker_list_chunk(1, nullptr, "PSN_DATA_TRACKER_LIST")),
      info_packet(new psn_chunk(0x6756, nullptr, "PSN_INFO_PACKET")),
      info_header(new psn_chunk(0, new psn_packet_header_data, "PSN_INFO_PACKET_HEADER")),
      info_system_name(new psn_chunk(1, new psn_name_data, "PSN_INFO_SYSTEM_NAME")),
      info_tracker_list(new psn_info_tracker_list_chunk(2, nullptr, "PSN_INFO_TRACKER_LIST"))
{
    data_packet->add_child(data_header);
    data_packet->add_child(data_tracker_list);
    info_packet->add_child(info_header);
    info_packet->add_child(info_system_name);
    info_packet->add_child(info_tracker_list);
}

psn_packet_decoder::~psn_packet_decoder()
{
    delete data_packet;
    delete info_packet;
}

bool psn_packet_decoder::decode(const std::string& packet)
{
    if (packet.size() < 4)
        return false;
    const auto rootId = static_cast<std::uint16_t>(static_cast<unsigned char>(packet[0])
                                                   | static_cast<unsigned char>(packet[1]) << 8);
    if (rootId == data_packet->get_id())
        return decode_data_packet(packet.data(), packet.size());
    if (rootId == info_packet->get_id())
        return decode_info_packet(packet.data(), packet.size());
    return false;
}

bool psn_packet_decoder::decode_data_packet(const char* bytes, std::size_t size)
{
    data_tracker_list->recycle_children(); // no tracker of an earlier packet stays in the list
    if (!data_packet->deserialize(bytes, size))
        return false;

    // A packet without a header chunk counts with the values of the last header read.
    const auto& header = static_cast<const psn_packet_header_data&>(*data_header->get_data());
    if (header.frame_id != last_frame_id && frame_packets_received != 0)
    {
        frame_packets_received = 0;
        publish_pending();
    }
    last_frame_id = header.frame_id;
    ++frame_packets_received; // 8 bits: the 256th packet of a frame wraps to 0
    const bool complete = header.frame_packet_count == frame_packets_received;
    if (complete)
        frame_packets_received = 0;

    psn_tracker_record record;
    for (const psn_chunk* tracker : data_tracker_list->child_chunks())
    {
        record.id = tracker->get_id();
        const auto name = tracker_names.find(record.id);
        if (name != tracker_names.end())
            record.name = name->second;
        else
            record.name.clear();
        copyVec3(*tracker, 0, record.position);
        copyVec3(*tracker, 1, record.speed);
        copyVec3(*tracker, 2, record.orientation);
        record.status = static_cast<const psn_tracker_status_data&>(*tracker->find_child(3)->get_data()).status;
        set_pending(record);
    }

    if (complete)
        publish_pending();
    return true;
}

void psn_packet_decoder::set_pending(const psn_tracker_record& record)
{
    const auto found = pending_trackers.find(record.id);
    if (found != pending_trackers.end())
    {
        found->second = record;
        trimName(found->second.name);
        return;
    }
    if (spare_nodes.empty())
    {
        pending_trackers.emplace_hint(found, record.id, record);
        return;
    }
    auto node = std::move(spare_nodes.back());
    spare_nodes.pop_back();
    node.key() = record.id;
    node.mapped() = record;
    trimName(node.mapped().name);
    pending_trackers.insert(found, std::move(node));
}

// The pending trackers become the published ones and the pending map starts empty; the nodes of the
// map that stops being published are kept for the next frames.
void psn_packet_decoder::publish_pending()
{
    trackers.swap(pending_trackers);
    while (!pending_trackers.empty())
        spare_nodes.push_back(pending_trackers.extract(pending_trackers.begin()));
}

bool psn_packet_decoder::decode_info_packet(const char* bytes, std::size_t size)
{
    info_tracker_list->recycle_children();
    if (!info_packet->deserialize(bytes, size))
        return false;
    for (const psn_chunk* tracker : info_tracker_list->child_chunks())
    {
        const psn_chunk* nameChunk = tracker->find_child(0);
        if (nameChunk == nullptr)
            continue;
        if (const auto* name = dynamic_cast<const psn_name_data*>(nameChunk->get_data()))
        {
            std::string& kept = tracker_names[tracker->get_id()];
            kept.assign(name->name, 0, max_name_bytes);
            trimName(kept);
        }
    }
    return true;
}
} // namespace psn
