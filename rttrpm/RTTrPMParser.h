#pragma once

#include "rttrpm/DataBuffer.h"

#include <functional>
#include <string>

using RTTrPMPositionCallback = std::function<void(const std::string& name, double x, double y, double z)>;
using RTTrPMEulerCallback =
    std::function<void(const std::string& name, int order, double r1, double r2, double r3)>;
using RTTrPMQuaternionCallback =
    std::function<void(const std::string& name, double q1, double q2, double q3, double q4)>;

// Reads one RTTrPM packet from the buffer's read position and reports every centroid position,
// Euler orientation and quaternion orientation of its trackables, in packet order. A packet with an
// unknown byte order, another version or a size that differs from the datagram is ignored; a
// truncated packet ends quietly after the callbacks it already made. All three callbacks must hold a
// target.
void parseRTTrPMPacket(DataBuffer& buffer,
                       RTTrPMPositionCallback onPosition,
                       RTTrPMEulerCallback onEuler,
                       RTTrPMQuaternionCallback onQuaternion);
