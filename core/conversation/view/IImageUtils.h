// Turns images into text the conversation page can show (data URLs); the
// platform implements it with its image library.
#pragma once

#include "core/runtime/Guid.h"

#include <memory>
#include <string>

namespace model {
struct Image;
struct Message;
class Contact;
} // namespace model

class IImageUtils {
public:
    virtual ~IImageUtils() = default;
    // The image as page text; empty when it cannot be made.
    virtual std::string getImageEncoded(const std::shared_ptr<model::Image>& image) = 0;
    // The cached thumbnail of a message's shared file; empty when none.
    virtual std::string getPreviewImageEncoded(
        const teliq::guid& conversationId, const std::shared_ptr<model::Message>& message, unsigned int contentIndex)
        = 0;
    // The avatar drawn with the contact's decoration as a
    // "data:image/png;base64," URL; empty when it cannot be made.
    virtual std::string getDecoratedAvatarForContactEncoded(
        const std::shared_ptr<model::Image>& image, const std::shared_ptr<model::Contact>& contact)
        = 0;
};
