// Which clicked links may go to the desktop, which need the user's yes, and
// which are never opened.
#include "core/conversation/view/PageLinkRules.h"

#include <gtest/gtest.h>

namespace {

using PageLinkRules::LinkOpening;

TEST(PageLinkRulesTest, OnlyWebAndMailLinksOpenAndFileLinksAskFirst)
{
    const struct {
        const char* link;
        LinkOpening opening;
    } cases[] = {
        {"http://example.com/", LinkOpening::Open},
        {"https://example.com/a?b=c", LinkOpening::Open},
        {"HTTPS://EXAMPLE.COM/", LinkOpening::Open},
        {"ftp://files.example.com/x", LinkOpening::Open},
        {"ftps://files.example.com/x", LinkOpening::Open},
        {"mailto:someone@example.com", LinkOpening::Open},
        {"file:///home/user/secret.txt", LinkOpening::ConfirmFirst},
        {"FILE:///etc/passwd", LinkOpening::ConfirmFirst},
        {"javascript:alert(1)", LinkOpening::Refuse},
        {"data:text/html,<script>x</script>", LinkOpening::Refuse},
        {"vbscript:msgbox", LinkOpening::Refuse},
        {"smb://server/share", LinkOpening::Refuse},
        {"x-scheme-handler:anything", LinkOpening::Refuse},
        {"teliq://room/1", LinkOpening::Refuse},
        {" https://example.com/", LinkOpening::Refuse},
        {"\thttps://example.com/", LinkOpening::Refuse},
        {"ht tp://example.com/", LinkOpening::Refuse},
        {"1http://example.com/", LinkOpening::Refuse},
        {"https", LinkOpening::Refuse},
        {"/relative/path", LinkOpening::Refuse},
        {"", LinkOpening::Refuse},
        {":https", LinkOpening::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageLinkRules::linkOpening(c.link), c.opening) << c.link;
}

} // namespace
