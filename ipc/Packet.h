// The packet of the media channels: a target identifier and one record.
#pragma once

namespace ipc {

template <class T> struct packet {
    char target[37]; // at most 36 characters and a NUL
    char padding[3];
    T record;
};

} // namespace ipc
