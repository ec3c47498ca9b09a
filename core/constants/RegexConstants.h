// Regular-expression fragments of link, e-mail, phone, call-address and
// network-path recognition, joined into the entry expressions that the link
// matchers compile (see LinkRegexes.h), and the accepted top-level domains.
//
// The texts are ECMAScript regular-expression source, kept byte for byte;
// each joined fragment is built from fragments defined above it. They are
// inline, so every unit sees them built before its own start-up code runs.
// The link matchers read capture groups by number: the group layout of every
// entry expression is part of its contract (see the tests).
#pragma once

#include <set>
#include <string>

namespace RegexConstants {

namespace detail {
std::set<std::string> buildAllowedTLDs();
} // namespace detail

// End of a link
inline const std::string ENDLINK_EXCLUDE_CHARS = R"re(\.\?\"\'>!\(\)+,:;\[\]{})re";
inline const std::string ENDLINK_EXCLUDE_CHAR_SET = "[" + ENDLINK_EXCLUDE_CHARS + "]";
inline const std::string NON_ENDLINK_EXCLUDE_CHAR_SET = "[^" + ENDLINK_EXCLUDE_CHARS + "]";
inline const std::string ZERO_OR_MORE_ENDLINK_EXCLUDE_CHAR_SET = ENDLINK_EXCLUDE_CHAR_SET + "*?";
inline const std::string WHITESPACE_OR_ENDOFSTRING = R"re((?:\s|$))re";
inline const std::string ENDLINK = "(?:" + ZERO_OR_MORE_ENDLINK_EXCLUDE_CHAR_SET + WHITESPACE_OR_ENDOFSTRING + ")";
inline const std::string LOOKAHEAD_NEG_ENDLINK = "(?!" + ENDLINK + ")";
inline const std::string LOOKAHEAD_POS_ENDLINK = "(?=" + ENDLINK + ")";
inline const std::string LOOKAHEAD_POS_WHITESPACE_OR_ENDOFSTRING = R"re((?=\s|$))re";

// Extensions: path, query, fragment
inline const std::string START_EXTENSION_CHARS = R"re(&\/#)re";
inline const std::string START_EXTENSION_CHAR_SET = R"re([&\/#])re";
inline const std::string FULL_START_EXTENSION_CHAR_SET = "[" + START_EXTENSION_CHARS + "]";
inline const std::string LOOKAHEAD_POS_START_EXTENSION = "(?=" + FULL_START_EXTENSION_CHAR_SET + ")";
inline const std::string NON_WHITESPACE_TO_ENDLINKCHARS = R"re((?:(?:[\S])re" + LOOKAHEAD_NEG_ENDLINK + ")+)";
inline const std::string NON_WHITESPACE_AT_ENDLINKCHARS
    = "(?:" + NON_ENDLINK_EXCLUDE_CHAR_SET + LOOKAHEAD_POS_ENDLINK + ")?";
inline const std::string BLANK_EXTENSION = "(?:" + START_EXTENSION_CHAR_SET + "*(?=" + ENDLINK + "))";
inline const std::string NON_BLANK_EXTENSION
    = FULL_START_EXTENSION_CHAR_SET + NON_WHITESPACE_TO_ENDLINKCHARS + NON_WHITESPACE_AT_ENDLINKCHARS;

// Quotes, host names and addresses
inline const std::string OPENING_QUOTE_OPTIONAL = R"re((['\"]?))re";
inline const std::string CLOSING_QUOTE_PAIRED = R"re(\1)re";
inline const std::string TOP_LEVEL_DOMAIN = "([a-zA-Z]+)";
inline const std::string ANSI_HOST = R"re((?:(?:(?!-)[a-z0-9\-]*[a-z0-9](?:\.)?)+))re";
inline const std::string IDN_HOST_CHAR = R"re([^ \.,:;/@#?])re";
inline const std::string DOMAIN_NAME = "(?:(?:(?:" + IDN_HOST_CHAR + R"re(+\.)+))re" + TOP_LEVEL_DOMAIN + ")";
inline const std::string IP4_ADDRESS
    = R"re((?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?))re";
inline const std::string URL_OR_EMAIL_EXTENSION
    = "(" + LOOKAHEAD_POS_START_EXTENSION + "(?:" + BLANK_EXTENSION + "|" + NON_BLANK_EXTENSION + ")" + ")?";

// Web addresses
inline const std::string PROTOCOL = R"re((?:ht|f)tps?:\/\/)re";
inline const std::string PROTOCOL_OPTIONAL = "(" + PROTOCOL + ")?";
inline const std::string USER_NAME_OPTIONAL = R"re(((?:(?:\w+:)?\w+@)?))re";
inline const std::string PORT_OPTIONAL = R"re((:[\d]{1,5})?)re";
inline const std::string STANDARD_URL = "(" + PROTOCOL_OPTIONAL + "(" + DOMAIN_NAME + "|" + IP4_ADDRESS + "))";
inline const std::string HOST_ONLY_URL
    = "(?:(" + PROTOCOL + ")" + USER_NAME_OPTIONAL + "(" + DOMAIN_NAME + "|" + IP4_ADDRESS + "))";
inline const std::string DOMAINLESS_URL = "(?:(" + PROTOCOL + ")(" + IDN_HOST_CHAR + R"re(+)(?!\.)))re";
inline const std::string URL_BASE
    = "(?:" + STANDARD_URL + "|" + HOST_ONLY_URL + "|" + DOMAINLESS_URL + ")" + PORT_OPTIONAL;
inline const std::string URL = "(" + URL_BASE + URL_OR_EMAIL_EXTENSION + ")";
inline const std::string URL_FULL = OPENING_QUOTE_OPTIONAL + URL + CLOSING_QUOTE_PAIRED + "(" + ENDLINK + ")";

// E-mail addresses
inline const std::string WORDCHAR_NEG_LOOKAHEAD = R"re((?!\w))re";
inline const std::string JID_ESCAPED_CHARS = R"re(\\20|\\22|\\26|\\27|\\2f|\\3a|\\3c|\\3e|\\40|\\5c)re";
inline const std::string EMAIL_CORE = "(((?:[a-zA-Z0-9._%+-]|" + JID_ESCAPED_CHARS + ")+)@(" + DOMAIN_NAME + "))";
inline const std::string EMAIL_BASE = PROTOCOL_OPTIONAL + "(.*:)?" + EMAIL_CORE;
inline const std::string EMAIL = "(?:" + EMAIL_BASE + WORDCHAR_NEG_LOOKAHEAD + ")";
inline const std::string EMAIL_FULL = OPENING_QUOTE_OPTIONAL + "(?:" + EMAIL + ")" + CLOSING_QUOTE_PAIRED;

// Phone numbers
inline const std::string BASE_PHONE_NUMBER
    = R"re(((?:[+]?([ .-]?[0-9]){11,15})|(?:(([+]?1[ .-]?)?((\([2-9][0-9]{2}\))|([2-9][0-9]{2}))[ .-]?)[2-9][0-9]{2}[ .-]?[0-9]{4})|(?:[0-9]{8,9})|(?:[2-9][0-9]{2}[ .-]?[0-9]{4})|(?:[0-9]{4,6})))re";
inline const std::string PHONE_NUMBER_NEG_LOOKAHEAD = R"re((?![0-9])(?![0-9a-z\._-]*@))re";
inline const std::string PHONE_NUMBER_EMAIL_OR_URL = "(?:tel:)(" + EMAIL_CORE + R"re(|(?:(?:ht|f)tps?:\/\/)\S*))re";
inline const std::string PHONE_NUMBER_NUMERIC = R"re((?:tel:[\s,\.;>]?)()re" + BASE_PHONE_NUMBER + ")";
inline const std::string PHONE_NUMBER_WITH_PROTOCOL
    = "(?:" + PHONE_NUMBER_EMAIL_OR_URL + "|" + PHONE_NUMBER_NUMERIC + ")" + PHONE_NUMBER_NEG_LOOKAHEAD;
inline const std::string PHONE_NUMBER_NO_PROTOCOL
    = R"re((^|['\"]))re" + BASE_PHONE_NUMBER + PHONE_NUMBER_NEG_LOOKAHEAD + R"re(\1)re";

// Network-share paths
inline const std::string FILE_PROTOCOL_RX = "(?:file:)";
inline const std::string BK_SLASH = R"re(\\)re";
inline const std::string FW_SLASH = R"re(\/)re";
inline const std::string BK_OR_FW_SLASH = "(?:" + BK_SLASH + "|" + FW_SLASH + ")";
inline const std::string SERVER_RX_BK_SLASH = "(?:(?:" + BK_SLASH + R"re(){2}[\w.$-]+)re" + BK_OR_FW_SLASH + "?)";
inline const std::string SERVER_RX_FW_SLASH = "(?:(?:" + FW_SLASH + R"re(){2}[\w.$-]+)re" + BK_OR_FW_SLASH + "?)";
inline const std::string SERVER_RX
    = "(?:(?:" + FILE_PROTOCOL_RX + "?" + SERVER_RX_BK_SLASH + ")|(?:" + FILE_PROTOCOL_RX + SERVER_RX_FW_SLASH + "))";
inline const std::string UNC_PATH_NO_SPACES
    = R"re((?:(?:[^\\/:*?\"<>|\r\n\s]+)re" + BK_OR_FW_SLASH + R"re()*(?:[^\\/:*?\"<>|\r\n\s]+)?)?)re";
inline const std::string UNC_PATH_WITH_SPACES
    = R"re((?:(?:[^\\/:*?\"<>|\r\n]+)re" + BK_OR_FW_SLASH + R"re()*(?:[^\\/:*?\"<>|\r\n]+)?)?)re";
inline const std::string BARE_UNC_PATH = "(" + SERVER_RX + UNC_PATH_NO_SPACES + ")";
inline const std::string DELIMITED_UNC_PATH = "<(" + SERVER_RX + UNC_PATH_WITH_SPACES + ")>";
inline const std::string UNC_PATH = "(?:" + BARE_UNC_PATH + "|" + DELIMITED_UNC_PATH + ")";
inline const std::string UNC_PATH_FULL
    = R"re((?:^|\s))re" + OPENING_QUOTE_OPTIONAL + "(?:" + UNC_PATH + ")" + CLOSING_QUOTE_PAIRED;

// Call and chat addresses
inline const std::string PROTOCOL_PHONE_NUMBER = R"re([+*]?[0-9][0-9,\/\\*-]*[0-9]+)re";
inline const std::string CALL_PROTOCOL_NAME = "(tel|norvanetel|sip|clicktocall):";
inline const std::string IM_PROTOCOL_NAME = "(im|norvaneim|xmpp):";
inline const std::string PHONE_PROTOCOL_NUMBER_OR_URI = "(" + EMAIL + "|" + PROTOCOL_PHONE_NUMBER + ")";
inline const std::string CALL_PROTOCOL_MATCH
    = "(" + CALL_PROTOCOL_NAME + PHONE_PROTOCOL_NUMBER_OR_URI + "([,;]" + PHONE_PROTOCOL_NUMBER_OR_URI + ")*" + "#?)";
inline const std::string IM_PROTOCOL_MATCH = "(" + IM_PROTOCOL_NAME + EMAIL + "(;" + EMAIL + ")*"
    + R"re((\?message;(body=[^;]+;)?(subject=[^;]+;)?)?)re" + ")";

// Last labels of host names that may be turned into links (lower case). The
// expressions take any run of letters as the top-level domain; the web-address
// matcher then looks the host's last label up here, so that dotted words such
// as file names are not linked.
inline const std::set<std::string> AllowedTLDs = detail::buildAllowedTLDs();

} // namespace RegexConstants
