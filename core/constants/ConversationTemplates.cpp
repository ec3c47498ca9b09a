#include "core/constants/ConversationTemplates.h"

#include <string_view>

namespace {

struct NamedTemplate {
    std::string_view name;
    std::string_view text;
};

// Message groups, messages and everything inside them.
constexpr NamedTemplate kMessageBuilderTemplates[] = {
    {"ActionItemDeleteSpanTemplate.tplt",
        "<span class=\"teliqTTHolder teliqTT-aboveleft teliqTT-small\" data-teliqtt=\"{{deleteMessage}}\"><span "
        "class=\"teliqIcon teliqDeleteMessage\" "
        "onclick=\"teliqBase.deleteMessage('{{messageId:raw}}');\"></span></span>"},
    {"ActionItemFlaggedSpanTemplate.tplt",
        "<span class=\"teliqTTHolder teliqTT-small\" data-teliqtt=\"{{unflagMessage}}\"><span class=\"teliqIcon "
        "teliqFlaggedMessage\" "
        "onclick=\"teliqBase.toggleMessageFlag('{{conversationId:raw}}','{{messageId:raw}}');\"></span></span>"},
    {"ActionItemUnflaggedSpanTemplate.tplt",
        "<span class=\"teliqTTHolder teliqTT-small\" data-teliqtt=\"{{flagMessage}}\"><span class=\"teliqIcon "
        "teliqUnflaggedMessage\" "
        "onclick=\"teliqBase.toggleMessageFlag('{{conversationId:raw}}','{{messageId:raw}}');\"></span></span>"},
    {"ActorDivTemplate.tplt",
        "<span class=\"actor\" data-object-id=\"{{actualParticipantId:raw}}\"><span class=\"actorDisplayName "
        "{{actorClass}}\">{{displayName}}</span><span class=\"externalDomain\">{{externalDomain}}</span></span>"},
    {"DeletedMessageTemplate.tplt",
        "<div class=\"teliqMessage informationMessage\" "
        "messageId=\"{{messageId:raw}}\"><span>{{messageContent}}</span></div>"},
    {"FailedMessageTemplate.tplt",
        "<div class=\"teliqMessage stagedMessage hasAction\" messageId=\"{{messageId:raw}}\"><div "
        "class=\"msgContainer\">{{messageContent:raw}}<br/><div class=\"failedMessage\" "
        "onclick=\"teliqBase.retrySendMessage('{{conversationId:raw}}', "
        "'{{messageId:raw}}');\">{{errorMessage}}</div></div><div "
        "class=\"actionContainer\">{{actionItem:raw}}</div></div>"},
    {"InformationMessageTemplate.tplt",
        "<div class=\"teliqMessage informationMessage\" "
        "messageId=\"{{messageId:raw}}\"><span>{{messageContent}}</span></div>"},
    {"MessageDivTemplate.tplt",
        "<div class=\"teliqMessage {{searchHighlight:raw}} hasAction\" messageId=\"{{messageId:raw}}\"><div "
        "class=\"msgContainer\">{{messageContent:raw}}{{messageReactions:raw}}</div><div "
        "class=\"actionContainer\">{{actionItem:raw}}</div></div>"},
    {"MessageGroupDivTemplate.tplt",
        "\n<div class=\"lastSentByOthersContainer teliqMessageGroup {{isCancelledEvent:raw}}\" "
        "firstMessageId=\"{{firstMessageId:raw}}\">\n    <div class=\"topLineSentByOthersContainer\">\n        <div "
        "class=\"presence teliqAvatar\" data-teliq-presence=\"{{presenceOverlay}}\" "
        "data-object-id=\"{{actualParticipantId:raw}}\"><img draggable=\"false\" "
        "participantid=\"{{participantId:raw}}\" class=\"{{avatarClass:raw}}\" "
        "data-object-type=\"{{participantType}}\" data-object-id=\"{{actualParticipantId:raw}}\" onclick=\"return "
        "teliqBase.clickEventHandler(event);\" onmouseenter=\"return teliqBase.mouseEventHandler(event);\" "
        "onmouseleave=\"return teliqBase.mouseEventHandler(event);\" /></div>\n        <div class=\"sentByOthers "
        "lastSentByOthers\">\n            <p class=\"messageHeader\">\n            "
        "{{actorDiv:raw}}{{publishedTimeDiv:raw}}\n            </p>\n            <div class=\"teliqShares "
        "{{isProvisional:raw}}\">{{teliqShares:raw}}</div>\n            <div "
        "class=\"messageTextContainer\">{{teliqMessagesDiv:raw}}</div>\n\n        </div>\n    </div>\n    <div "
        "class=\"bottomLineSentByOthersContainer\">\n    </div>\n</div>    "},
    {"ReactionsTemplate.tplt",
        "<div class=\"reactionsContainer\">\n            <div>\n                <div>\n                    "
        "{{reactionIcons:raw}}\n                </div>\n        <div class=\"reactionsCount\">{{reactionsCount}}\n     "
        "               <div class=\"reactionsCountSummary\">\n                         <div><ul>\n                    "
        "    {{reactionsSummaryList:raw}}\n                        </ul></div>\n                    </div>\n           "
        "     </div>\n            </div>\n          </div>"},
    {"ReactionIconTemplate.tplt",
        "<div class=\"teliqReaction\">\n            <img draggable=\"false\" src=\"{{reactionImgLink:raw}}\"/>\n       "
        "     <div class=\"reactionSubmitters\">\n                <div>\n                    <div "
        "class=\"reactionSubmittersHeader\">\n                        <div class=\"reactionCountName\"><img "
        "draggable=\"false\" src=\"{{reactionImgLink}}\"/>&nbsp;{{reactionName}}</div>\n                        <div "
        "class=\"reactionCountNumber\">{{submittersCount}}</div>\n                    </div>\n                    <div "
        "class=\"reactionSubmittersList\"><ul>{{submittersList:raw}}</ul></div>\n                </div>\n            "
        "</div>\n           </div>"},
    {"ReactionSubmitterTemplate.tplt",
        "<li><span class=\"reactionSubmitterName\">{{submitterName}}</span><span "
        "class=\"reactionSubmissionDate\">{{submissionDate}}</span></li>"},
    {"ReactionsSummaryListItem.tplt",
        "<li>\n                <div class=\"reactionSummaryItem\"><img draggable=\"false\" "
        "src=\"{{reactionImgLink}}\"/>&nbsp;{{reactionItemName}}</div>\n                <div "
        "class=\"reactionSummaryItemCount\">{{reactionItemCount}}</div>\n            </li>"},
    {"MessageGroupDivTemplateSelf.tplt",
        "\n<div class=\"lastSentByOthersContainer teliqMessageGroup {{isCancelledEvent:raw}}\" "
        "firstMessageId=\"{{firstMessageId:raw}}\">\n    <div class=\"topLineSentByOthersContainer\">\n        <div "
        "class=\"teliqAvatar {{participantId:raw}}\"></div>\n        <div class=\"sentByOthers lastSentByOthers\">\n   "
        "         <p class=\"messageHeader\">\n            {{actorDiv:raw}}{{publishedTimeDiv:raw}}\n            "
        "</p>\n            <div class=\"teliqShares {{isProvisional:raw}}\">{{teliqShares:raw}}</div>\n            "
        "<div class=\"messageTextContainer\">{{teliqMessagesDiv:raw}}</div>\n\n        </div>\n    </div>\n    <div "
        "class=\"bottomLineSentByOthersContainer\">\n    </div>\n</div>\n    "},
    {"PublishedTimeDivTemplate.tplt", "<span class=\"messageTime\">{{publishedTime}}</span>"},
    {"RoomCreatedMessageTemplate.tplt",
        "<div class=\"teliqMessage informationMessage RoomCreated\" messageId=\"{{messageId:raw}}\" "
        "style=\"display:{{visibility:raw}}\"><span>{{messageContent}}</span></div>"},
    {"NoMoreMessagesTemplate.tplt",
        "<div class=\"teliqMessage informationMessage NoMoreMessages\" messageId=\"{{messageId:raw}}\" "
        "style=\"display:{{visibility:raw}}\"><span>{{messageContent}}</span></div>"},
    {"TeamRoomCreatedMessageTemplate.tplt",
        "<div class=\"teliqMessage informationMessage TeamRoomCreated\" messageId=\"{{messageId:raw}}\" "
        "onclick=\"teliqBase.goToRoom('{{conversationId2:raw}}');\"><span>{{messageContent}}</span></div>"},
    {"TeliqDownloadProgressDivTemplate.tplt",
        "<div class=\"teliqIcon teliqDownloadProgress\" messageId=\"{{messageId:raw}}\" "
        "contentIndex=\"{{contentIndex:raw}}\">0%</div>"},
    {"TeliqPreviewDivProvisionalTemplate.tplt",
        "\n        <div class=\"teliqShare {{uploadComplete:raw}} previewImage\" messageId=\"{{messageId:raw}}\" "
        "contentIndex=\"{{contentIndex}}\" data-conversation-id=\"{{conversationId:raw}}\" style=\"height: "
        "{{heightplus2:raw}}px; min-height: {{heightplus2:raw}}px;\">\n        <img draggable=\"false\" "
        "id=\"{{id:raw}}\" aria-label=\"{{displayName}}\" class=\"teliqPreviewImage\" width=\"{{width:raw}}\" "
        "height=\"{{height:raw}}\" />\n        <div class=\"teliqUploadProgress\"></div>\n        </div>"},
    {"TeliqShareDivProvisionalTemplate.tplt",
        "\n        <div class=\"teliqShare {{uploadComplete:raw}} teliqFileShare\" messageId=\"{{messageId:raw}}\" "
        "contentIndex=\"{{contentIndex:raw}}\" data-conversation-id=\"{{conversationId::raw}}\">\n        <div "
        "class=\"teliqIcon teliqFileIcon\"></div>\n        <div class=\"teliqShareInfo\">\n        <h4 "
        "class=\"teliqShareName\">{{displayName}}</h4>\n        <p class=\"teliqShareSize\">{{fileSize:raw}}</p>\n     "
        "   </div>\n        <div class=\"teliqUploadProgress\"></div>\n</div>"},
    {"TeliqPreviewDivTemplate.tplt",
        "\n<div class=\"teliqShare previewImage loading {{teliqDownloadState:raw}}\" messageId=\"{{messageId:raw}}\" "
        "contentIndex=\"{{contentIndex}}\" data-conversation-id=\"{{conversationId:raw}}\" "
        "onclick=\"teliqBase.contentClicked(event);\" style=\"height: {{heightplus2:raw}}px; min-height: "
        "{{heightplus2:raw}}px;\">\n  <img draggable=\"false\" id=\"{{id:raw}}\" aria-label=\"{{displayName}}\" "
        "class=\"teliqPreviewImage\" width=\"{{width:raw}}\" height=\"{{height:raw}}\" />\n  <img class=\"spinner\" "
        "style=\"top: {{toppx::raw}}px;\">\n  <span class=\"downloadErrorMessage\" style=\"position: relative;top: "
        "{{toppx}}px;\">\n    <div style=\"font-family: teliqIcon; font-size: "
        "250%\">&#59398;</div>{{downloadFailMessage}}\n  </span>\n  <span class=\"shareInfo\">\n  "
        "{{teliqShareInfo:raw}}\n  </span></div>"},
    {"TeliqShareDivTemplate.tplt",
        "\n<div class=\"teliqShare {{uploadComplete:raw}} teliqFileShare {{teliqDownloadState:raw}}\" "
        "messageId=\"{{messageId:raw}}\" contentIndex=\"{{contentIndex:raw}}\" "
        "data-conversation-id=\"{{conversationId::raw}}\" onclick=\"teliqBase.contentClicked(event);\">\n  <div "
        "class=\"teliqIcon teliqFileIcon\"></div>\n  {{teliqShareInfo:raw}}\n</div>"},
    {"TeliqShareInfoTemplate.tplt",
        "\n<div class=\"teliqShareInfo\">\n  <h4 class=\"teliqShareName\">{{displayName}}</h4>\n  <p "
        "class=\"teliqShareSize\">{{fileSize:raw}}</p>\n</div>\n<span class=\"teliqTTHolder\" "
        "data-teliqtt=\"{{showInFolder}}\"><div class=\"teliqIcon clickme teliqBrowseFile\" "
        "onclick=\"teliqBase.findDownloadFile('{{conversationId:raw}}', '{{messageId:raw}}', {{contentIndex:raw}}, "
        "event);\"></div></span>\n<span class=\"teliqTTHolder\" data-teliqtt=\"{{previewFile}}\"><div "
        "class=\"teliqIcon clickme teliqPreviewFile\" onclick=\"teliqBase.showPreview('{{conversationId:raw}}', "
        "'{{messageId:raw}}', {{contentIndex:raw}});\"></div></span>\n<span class=\"teliqTTHolder\" "
        "data-teliqtt=\"{{downloadToFolder}}\"><div class=\"teliqIcon clickme teliqDownload\" "
        "onclick=\"teliqBase.startDownload('{{conversationId:raw}}', '{{messageId:raw}}', {{contentIndex:raw}}, false, "
        "event);\"></div></span>\n<span class=\"teliqTTHolder\" data-teliqtt=\"{{downloadInProgress}}\"><div "
        "class=\"teliqIcon clickme teliqDownloadProgress\" "
        "onclick=\"teliqBase.cancelDownload('{{conversationId:raw}}', '{{messageId:raw}}', "
        "{{contentIndex:raw}});\">0%</div></span>\n            "},
    {"StagedMessageTemplate.tplt",
        "<div class=\"teliqMessage stagedMessage\" messageId=\"{{messageId:raw}}\">{{messageContent:raw}}</div>"},
    {"NewMessageBannerTemplate.tplt", "<div class=\"newMessagesBanner\"><span>{{newMessagesText}}</span></div>"},
    {"DateSeparatorTemplate.tplt", "<div class=\"dateTimeSeparator\"><span>{{date}}</span></div>"},
    {"ProvisionalRoomTemplate.tplt",
        "<div class=\"teliqMessage informationMessage RoomCreated\"><span>{{messageContent:raw}}</span></div>"},
    {"StickyDivTemplate.tplt",
        "<div class=\"sticky\"><img draggable=\"false\" class=\"sticky\" id=\"{{contentId:raw}}\" "
        "contentIndex=\"{{contentIndex:raw}}\"></div>"},
    {"ScheduledEventTemplate.tplt",
        "<div class=\"scheduledEvent teliqMessage\" messageId=\"{{messageId:raw}}\" "
        "onclick=\"teliqBase.jumpToMeeting('{{meetingId:raw}}','{{startTime:raw}}');\"><div "
        "class=\"scheduledEventContainer {{isRecurring:raw}}\" data-teliqtt=\"{{title}}\"><div "
        "class=\"scheduledEventDate\"><div class=\"scheduledEventStartDate\"><p "
        "class=\"scheduledEventMonth\">{{mmm}}</p><p class=\"scheduledEventDay\">{{d}}</p><p "
        "class=\"scheduledEventYear\">{{yyyy}}</p></div><div class=\"scheduledEventEndDate\"><p "
        "class=\"scheduledEventMonth\">{{mmm_end}}</p><p class=\"scheduledEventDay\">{{d_end}}</p><p "
        "class=\"scheduledEventYear\">{{yyyy_end}}</p></div></div><div class=\"scheduledEventInfo\"><p "
        "class=\"scheduledEventTitle\">{{title}}</p><p class=\"scheduledEventTime\">{{timespan}}</p><div "
        "class=\"scheduledEventOrganizer\"><img draggable=\"false\" participantid=\"{{organizerId:raw}}\" "
        "class=\"teliqAvatar teliqAvatarSmall\"><span "
        "class=\"scheduledEventOrganizerName\">{{organizerName}}</span></div><div "
        "class=\"scheduledEventLocation\"><img class=\"scheduledEventTeliqLogo teliqLogo\"><span "
        "class=\"scheduledMeetingLocation\">{{scheduledEventLocation}}</span></div><div "
        "class=\"scheduledEventRecurringContainer\"><span "
        "class=\"scheduledEventRecurringIndicator\"></span></div></div></div></div>"},
};

// The read-receipt row.
constexpr NamedTemplate kReadersBuilderTemplates[] = {
    {"ReaderDivTemplate.tplt",
        "<div class=\"readerTypingContainer {{typing}}\" data-teliqtt=\"{{participantDisplayName}}\"><div "
        "class=\"presence Reader\" data-teliq-presence=\"{{presenceOverlay}}\" "
        "data-object-id=\"{{actualParticipantId:raw}}\"><img draggable=\"false\" participantid=\"{{participantId}}\" "
        "class=\"teliqAvatar Reader\" data-object-type=\"person\" data-object-id=\"{{actualParticipantId:raw}}\" "
        "onclick=\"return teliqBase.clickEventHandler(event);\"/></div>{{typingIndicator:raw}}</div>"},
    {"ReadersDivTemplate.tplt", "{{readers:raw}}{{numExtrasBubble:raw}}"},
    {"NumExtraReadersTemplate.tplt",
        "<span data-teliqtt=\"{{extraReaders}}\" class=\"readReceiptExtraReaders\">+{{numExtras}}</span>"},
    {"NumExtraExtraReadersTemplate.tplt", "+{{numExtraExtraReaders}}"},
    {"ExtraReaderNameTemplate.tplt", "{{participantDisplayName:raw}}\n"},
    {"TypingIndicatorTemplate.tplt", "<div class=\"indicatordots\"><img src=\"istyping.gif\"></div>"},
};

// One call into the page each. Texts from outside (markup, translated texts,
// attribute values) arrive Base64-encoded and are decoded by the page, so no
// apostrophe or line break in them can end the quoted string early and break
// the whole batch of queued scripts.
constexpr NamedTemplate kJavascriptTemplates[] = {
    {"AddMessagesTemplate.js",
        "addMessages('{{0}}', decodeURIComponent(escape(window.atob('{{1}}'))), '{{2}}', {{3}}, {{4}});"},
    {"AppendChildTemplate.js", "teliqDocument.appendChild('{{0}}', decodeURIComponent(escape(window.atob('{{1}}'))));"},
    {"EnqueueJavascriptTemplate.js", "renderQueue.enqueue(function () { {{0}} }, \"{{1}}\");\n"},
    {"InsertAfterTemplate.js", "teliqDocument.insertAfter('{{0}}', decodeURIComponent(escape(window.atob('{{1}}'))));"},
    {"InsertBeforeTemplate.js",
        "teliqDocument.insertBefore('{{0}}', decodeURIComponent(escape(window.atob('{{1}}'))));"},
    {"LoadConversationTemplate.js",
        "messageManager.loadConversation('{{0}}', decodeURIComponent(escape(window.atob('{{1}}'))), {{2}}, '{{3}}', "
        "{{4}}, {{5}});"},
    {"ReplaceMessageDivTemplate.js", "replaceMessageDiv('{{0}}', decodeURIComponent(escape(window.atob('{{1}}'))));"},
    {"SetAttributeTemplate.js",
        "teliqDocument.setAttribute('{{0}}', '{{1}}', decodeURIComponent(escape(window.atob('{{2}}'))));"},
    {"SetInnerHtmlTemplate.js",
        "teliqDocument.setInnerHtml('{{0}}', decodeURIComponent(escape(window.atob('{{1}}'))));"},
    {"SetOuterHtmlTemplate.js",
        "teliqDocument.setOuterHtml('{{0}}', decodeURIComponent(escape(window.atob('{{1}}'))));"},
    {"DisplayThumbnailDownloadErrorTemplate.js", "displayThumbnailDownloadError('{{0}}');"},
    {"UpdateReadersTemplate.js", "teliqUpdateReaders(decodeURIComponent(escape(window.atob('{{0}}'))));"},
    {"UpdateExternalParticipantsTemplate.js", "setExternalParticipantsIconVisibility({{0}});"},
    {"UpdateMessageTemplate.js",
        "messageManager.updateMessage('{{0}}', '{{1}}', '{{2}}', '{{3}}', "
        "decodeURIComponent(escape(window.atob('{{4}}'))), {{5}});"},
    {"SetAvatarForTemplate.js", "setAvatarFor('{{0}}','{{1}}');"},
    {"SetThumbnailImageTemplate.js", "setThumbnailFor('{{0}}','{{1}}','{{2}}','{{3}}', '{{4}}');"},
    {"TombstoneMessageTemplate.js", "tombstoneMessage('{{0}}', decodeURIComponent(escape(window.atob('{{1}}'))) );"},
    {"RemoveMessageTemplate.js", "removeMessage('{{0}}');"},
    {"DeleteMessageForRetentionTemplate.js",
        "deleteMessageForRetention('{{0}}', decodeURIComponent(escape(window.atob('{{1}}'))) );"},
    {"UpdateDownloadStateTemplate.js", "teliqDocument.updateDownloadState('{{0}}', '{{1}}');"},
    {"UpdateUploadProgressTemplate.js", "teliqDocument.updateUploadProgress('{{0}}', {{1}});"},
    {"LockToBottomTemplate.js", "scrollManager.lockToBottom({{0}});"},
    {"ShouldFireScrollEventsTemplate.js", "scrollManager.shouldFireScrollEvents({{0}});"},
    {"NotifyNewMessagesOnBottom.js", "messageManager.handleNewMessagesOnBottom('{{0}}');"},
    {"NotifyNewMessagesOnTop.js", "messageManager.handleNewMessagesOnTop('{{0}}');"},
    {"NotifyNewConversationActivity.js", "messageManager.showNewConversationActivity();"},
    {"RefreshConversationTemplate.js", "messageManager.refreshCurrentConversation();"},
    {"ReloadConversationTemplate.js",
        "messageManager.reloadConversation(decodeURIComponent(escape(window.atob('{{0}}'))), {{1}}, '{{2}}', {{3}});"},
    {"NotifyFetchMoreFailedTemplate.js",
        "messageManager.notifyFetchMoreFailed('{{0}}', {{1}}, decodeURIComponent(escape(window.atob('{{2}}'))), "
        "decodeURIComponent(escape(window.atob('{{3}}'))));"},
    {"ShowFetchingMissingMessages.js",
        "messageManager.showFetchingMissingMessages({{0}}, decodeURIComponent(escape(window.atob('{{1}}'))));"},
    {"SetThemeTemplate.js", "messageManager.setTheme('{{0}}');"},
    {"UpdateStaticElementStrings.js",
        "teliqDocument.updateStaticElementStrings(decodeURIComponent(escape(window.atob('{{0}}'))), "
        "decodeURIComponent(escape(window.atob('{{1}}'))), decodeURIComponent(escape(window.atob('{{2}}'))), "
        "decodeURIComponent(escape(window.atob('{{3}}'))));"},
    {"RequestDiagnostics.js",
        "window && window.nativeLogger && window.nativeLogger.sendLogs && window.nativeLogger.sendLogs();"},
    {"UpdatePresence.js", "teliqUpdatePresence('{{0}}',{{1}});"},
    {"SetLastMessageLoaded.js", "setLastMessageLoaded();"},
    {"UpdateParticipants.js", "teliqUpdateParticipants({{0}});"},
};

template <std::size_t N> ConversationTemplates::TemplateTable buildTable(const NamedTemplate (&list)[N])
{
    ConversationTemplates::TemplateTable table;
    for (const NamedTemplate& entry : list)
        table.emplace(entry.name, entry.text); // the first of two equal names stays
    return table;
}

} // namespace

namespace ConversationTemplates::detail {

TemplateTable buildMessageBuilderTemplates()
{
    return buildTable(kMessageBuilderTemplates);
}

TemplateTable buildReadersBuilderTemplates()
{
    return buildTable(kReadersBuilderTemplates);
}

TemplateTable buildJavascriptTemplates()
{
    return buildTable(kJavascriptTemplates);
}

} // namespace ConversationTemplates::detail
