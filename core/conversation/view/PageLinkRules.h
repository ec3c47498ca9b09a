// What may happen to a link that the user clicked in a message. Messages
// come from other people, so only the ordinary web and mail schemes go to
// the desktop at once; a link into the local file system needs the user's
// yes, and anything else (scripts, custom handlers, relative links) is not
// opened at all.
#pragma once

#include <string>

namespace PageLinkRules {

enum class LinkOpening {
    Open, // http, https, ftp, ftps, mailto
    ConfirmFirst, // file
    Refuse,
};

// By the link's scheme, compared without regard to letter case; a text that
// does not begin with a scheme is refused.
LinkOpening linkOpening(const std::string& link);

} // namespace PageLinkRules
