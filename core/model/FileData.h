// One file to send into a room: a file on disk by its path, or in-memory
// bytes (a pasted picture, a whiteboard snapshot) under a file name, with an
// optional thumbnail picture.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <memory>
#include <string>

namespace model {
struct Image;
}

struct FileData {
    // A file on disk.
    FileData(std::string name, std::shared_ptr<model::Image> thumbnail);
    // In-memory bytes; an empty name becomes "teliq-<UTC time>.jpg".
    FileData(std::shared_ptr<model::Image> image, std::shared_ptr<model::Image> thumbnail, std::string name);

    // The path of a file on disk, or the file name of in-memory data.
    std::string name;
    // The bytes when held in memory; null for a file on disk.
    std::shared_ptr<model::Image> image;
    std::shared_ptr<model::Image> thumbnail;
    teliq::guid fileId;
    // Position among the message's shared contents; -1 until the send sets it.
    int32_t contentIndex = -1;
};
