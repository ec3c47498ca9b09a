// The conversation page's script. Native code changes the page only by
// queued calls of the objects and functions defined here (renderQueue,
// teliqDocument, messageManager, scrollManager, the global functions); the
// page reaches native code only by its requests, collected here, announced
// by a new document title and fetched with teliqBase.getRequests().
//
// The page runs under a content security policy without inline script:
// the handler attributes of the message markup never run. Clicks are taken
// by one listener, which reads ids from attributes and recognises a handler
// text only by fixed patterns; no text is ever evaluated.
'use strict';

var teliqPage = (function () {
    var UUID = '([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})';
    var uuidOnly = new RegExp('^' + UUID + '$');
    var presenceWords = ['', 'active', 'inactive', 'extendedinactive', 'dnd', 'pto'];
    var linkSchemes = ['http', 'https', 'ftp', 'ftps', 'mailto', 'file', 'tel', 'sip', 'sips', 'norvanetel', 'clicktocall'];
    var callSchemes = ['tel', 'sip', 'sips', 'norvanetel', 'clicktocall'];
    // Markup that has no place in a message and would only load, navigate or
    // submit something; the policy blocks it too, this keeps it out of the
    // document altogether.
    var inertSelector = 'script, iframe, frame, frameset, object, embed, applet, meta, base, link, style, form, portal';

    var state = {
        conversationId: '',
        hasView: false,
        lastMessageLoaded: false,
        lockedToBottom: true,
        fireScrollEvents: false,
        pendingOlder: false,
        pendingNewer: false,
        subscribed: {},
        pillTopTarget: '',
        pendingCall: null,
        nativeReady: false,
        strings: { latest: '', newMessages: '', newMessagesScroll: '', external: '' },
        theme: 'light'
    };

    // The page's own controls and what each does; markup from outside cannot
    // join this list.
    var ownActions = new WeakMap();

    var requests = [];
    var announcements = 0;
    var announceScheduled = false;
    var logs = [];
    var MAX_LOGS = 200;

    function $(id) { return document.getElementById(id); }
    function list() { return $('messageList'); }

    // --- Logging -----------------------------------------------------------

    function log(level, location, message) {
        logs.push({ level: level, logtime: new Date().toISOString(), location: location, message: String(message) });
        if (logs.length > MAX_LOGS) {
            logs.splice(0, logs.length - MAX_LOGS);
        }
    }

    function docSummary() {
        var l = list();
        var messages = l ? l.querySelectorAll(MESSAGE) : [];
        var first = messages.length ? messages[0].getAttribute('messageid') : '';
        var last = messages.length ? messages[messages.length - 1].getAttribute('messageid') : '';
        return 'conversation ' + state.conversationId + '; groups ' + (l ? l.querySelectorAll('[firstmessageid]').length : 0)
            + '; messages ' + messages.length + '; first ' + first + '; last ' + last
            + '; lastMessageLoaded ' + state.lastMessageLoaded + '; lockedToBottom ' + state.lockedToBottom;
    }

    // --- Requests ----------------------------------------------------------

    // Requests already announced by the current title.
    var announced = 0;

    function announce() {
        announceScheduled = false;
        if (requests.length <= announced || !state.nativeReady) {
            return;
        }
        announced = requests.length;
        announcements += 1;
        document.title = 'TeliqRequests ' + announcements;
    }

    function request(methodName, params) {
        requests.push({ methodName: methodName, params: params });
        if (!announceScheduled) {
            announceScheduled = true;
            // One announcement for all requests of the running task.
            Promise.resolve().then(announce);
        }
    }

    function getRequests() {
        var text = JSON.stringify(requests);
        requests = [];
        announced = 0;
        return text;
    }

    // --- Markup ------------------------------------------------------------

    // Parses html in an inert template (nothing loads or runs while parsing)
    // and leaves out markup that no message needs.
    function fragmentOf(html) {
        var template = document.createElement('template');
        template.innerHTML = html;
        var content = template.content;
        var inert = content.querySelectorAll(inertSelector);
        for (var i = 0; i < inert.length; i++) {
            inert[i].remove();
        }
        return content;
    }

    function each(selector, action) {
        var found;
        try {
            found = document.querySelectorAll(selector);
        } catch (e) {
            log('warn', 'select', 'bad selector: ' + e.message);
            return 0;
        }
        for (var i = 0; i < found.length; i++) {
            action(found[i]);
        }
        return found.length;
    }

    function cssString(text) {
        return '"' + String(text).replace(/["\\]/g, '\\$&').replace(/[\n\r\f]/g, ' ') + '"';
    }

    // File tiles carry their message's id too; a message is a .teliqMessage.
    var MESSAGE = '.teliqMessage[messageid]';

    function byMessageId(id) {
        return id ? list().querySelector('.teliqMessage[messageid=' + cssString(id) + ']') : null;
    }

    function groupOf(element) {
        return element ? element.closest('[firstmessageid]') : null;
    }

    function groupById(id) {
        return id ? list().querySelector('[firstmessageid=' + cssString(id) + ']') : null;
    }

    // A group left without messages goes, with a date line that then
    // separates nothing.
    function dropIfEmpty(group) {
        if (!group || group.querySelector(MESSAGE)) {
            return;
        }
        var before = group.previousElementSibling;
        var after = group.nextElementSibling;
        group.remove();
        if (before && before.classList.contains('dateTimeSeparator')
            && (!after || after.classList.contains('dateTimeSeparator'))) {
            before.remove();
        }
    }

    // The message with its file tiles.
    function removeMessageElement(element) {
        if (!element) {
            return;
        }
        var group = groupOf(element);
        var id = element.getAttribute('messageid');
        element.remove();
        if (group && id) {
            var tiles = group.querySelectorAll('.teliqShare[messageid=' + cssString(id) + ']');
            for (var i = 0; i < tiles.length; i++) {
                tiles[i].remove();
            }
        }
        dropIfEmpty(group);
    }

    function isDataImage(text) {
        return typeof text === 'string' && /^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/=]*$/.test(text);
    }

    // --- Scrolling ---------------------------------------------------------

    function distanceFromBottom() {
        var l = list();
        return l.scrollHeight - l.scrollTop - l.clientHeight;
    }

    function scrollToBottom() {
        var l = list();
        l.scrollTop = l.scrollHeight;
    }

    // The message at the top of the view and its offset from the list's top.
    function topVisibleMessage() {
        var l = list();
        var top = l.getBoundingClientRect().top;
        var messages = l.querySelectorAll(MESSAGE);
        for (var i = 0; i < messages.length; i++) {
            var rect = messages[i].getBoundingClientRect();
            if (rect.bottom > top) {
                return { id: messages[i].getAttribute('messageid'), offset: Math.round(rect.top - top) };
            }
        }
        return { id: '', offset: 0 };
    }

    function scrollToMessage(id, offset) {
        var element = byMessageId(id);
        if (!element) {
            scrollToBottom();
            return false;
        }
        var l = list();
        l.scrollTop += element.getBoundingClientRect().top - l.getBoundingClientRect().top - (offset | 0);
        return true;
    }

    function keepPosition(change) {
        var l = list();
        var before = l.scrollHeight;
        var top = l.scrollTop;
        change();
        l.scrollTop = top + (l.scrollHeight - before);
    }

    var lockReportTimer = 0;
    var lastScrollEvent = 0;

    function onScroll() {
        if (!state.hasView) {
            return;
        }
        var l = list();
        state.lockedToBottom = distanceFromBottom() <= 4;
        if (state.lockedToBottom) {
            $('pillBottom').hidden = true;
        }
        if (l.scrollTop < 200 && !state.pendingOlder && !l.querySelector('.NoMoreMessages')) {
            state.pendingOlder = true;
            request('requestMoreMessages', { conversationId: state.conversationId, backward: true });
        }
        if (distanceFromBottom() < 200 && !state.lastMessageLoaded && !state.pendingNewer) {
            state.pendingNewer = true;
            request('requestMoreMessages', { conversationId: state.conversationId, backward: false });
        }
        if (state.fireScrollEvents) {
            var now = Date.now();
            if (now - lastScrollEvent >= 100) {
                lastScrollEvent = now;
                request('scrollEvent', { scrollX: Math.round(l.scrollLeft), scrollY: Math.round(l.scrollTop) });
            }
        }
        clearTimeout(lockReportTimer);
        lockReportTimer = setTimeout(reportScrollState, 250);
    }

    function reportScrollState() {
        if (!state.hasView) {
            return;
        }
        var top = topVisibleMessage();
        request('reportLockedToBottom', {
            conversationId: state.conversationId,
            isLockedToBottom: state.lockedToBottom,
            messageId: top.id,
            offset: top.offset
        });
    }

    // --- Presence ----------------------------------------------------------

    function subscribeNewPeople() {
        if (!state.conversationId) {
            return;
        }
        var ids = [];
        var seen = {};
        var people = document.querySelectorAll('[data-teliq-presence][data-object-id]');
        for (var i = 0; i < people.length; i++) {
            var id = people[i].getAttribute('data-object-id');
            if (uuidOnly.test(id) && !state.subscribed[id] && !seen[id]) {
                seen[id] = true;
                ids.push(id);
            }
        }
        if (!ids.length) {
            return;
        }
        ids.forEach(function (id) { state.subscribed[id] = true; });
        request('subscribePresence', { conversationId: state.conversationId, participantIds: ids });
    }

    // --- Showing a room ----------------------------------------------------

    function resetRoomState(conversationId, hasView, lastMessageLoaded) {
        if (conversationId !== state.conversationId) {
            state.subscribed = {};
        }
        state.conversationId = conversationId;
        state.hasView = !!hasView;
        state.lastMessageLoaded = !!lastMessageLoaded;
        state.pendingOlder = false;
        state.pendingNewer = false;
        state.pillTopTarget = '';
        $('pillTop').hidden = true;
        $('pillBottom').hidden = true;
        $('statusTop').hidden = true;
        $('statusBottom').hidden = true;
        hideCallConfirm();
    }

    function showRoom(conversationId, html, lastMessageInView, scrollMessageId, scrollOffset, hasView) {
        resetRoomState(conversationId, hasView, lastMessageInView);
        var l = list();
        l.replaceChildren(fragmentOf(html));
        if (scrollMessageId && scrollToMessage(scrollMessageId, scrollOffset)) {
            state.lockedToBottom = false;
        } else {
            state.lockedToBottom = true;
            scrollToBottom();
        }
        subscribeNewPeople();
    }

    function loadConversation(conversationId, html, lastMessageInView, scrollMessageId, scrollOffset, hasView) {
        var started = performance.now();
        if (state.conversationId && state.hasView && state.conversationId !== conversationId) {
            var top = topVisibleMessage();
            request('rememberConversationState', {
                conversationId: state.conversationId,
                messageId: state.lockedToBottom ? '' : top.id,
                offset: state.lockedToBottom ? 0 : top.offset,
                clearNewMessageBanner: state.lockedToBottom
            });
        }
        showRoom(conversationId, html, lastMessageInView, scrollMessageId, scrollOffset, hasView);
        if (conversationId) {
            var l = list();
            request('notifyConversationLoadComplete', {
                conversationId: conversationId,
                loadTime: Math.round(performance.now() - started),
                messageCount: l.querySelectorAll(MESSAGE).length,
                sharedContentCount: l.querySelectorAll('.teliqShare').length,
                messageAreaHeight: Math.round(l.scrollHeight),
                clientHeight: Math.round(l.clientHeight)
            });
        }
    }

    function addMessages(conversationId, html, anchorGroupId, lastMessageInView, appInFocus) {
        if (conversationId !== state.conversationId) {
            log('warn', 'addMessages', 'messages for a room not shown: ' + conversationId);
            return;
        }
        var l = list();
        var fragment = fragmentOf(html);
        var anchor = groupById(anchorGroupId);
        if (anchor) {
            // Older messages go above without moving what the user reads.
            keepPosition(function () { l.insertBefore(fragment, anchor); });
            state.pendingOlder = false;
        } else {
            var wasAtBottom = state.lockedToBottom;
            l.appendChild(fragment);
            state.pendingNewer = false;
            if (wasAtBottom) {
                scrollToBottom();
            }
        }
        state.lastMessageLoaded = !!lastMessageInView;
        if (!appInFocus) {
            log('debug', 'addMessages', 'added while the application is not in focus');
        }
        subscribeNewPeople();
    }

    // Puts a fresh group (with its date line) in place of the messages it
    // holds, at the place of the old message, or before the next message.
    function updateMessage(conversationId, oldMessageId, newMessageId, nextMessageId, html, alone) {
        if (conversationId !== state.conversationId) {
            return;
        }
        var l = list();
        var fragment = fragmentOf(html);
        var ids = {};
        ids[oldMessageId] = true;
        ids[newMessageId] = true;
        var fresh = fragment.querySelectorAll(MESSAGE);
        for (var i = 0; i < fresh.length; i++) {
            ids[fresh[i].getAttribute('messageid')] = true;
        }
        var place = groupOf(byMessageId(oldMessageId)) || groupOf(byMessageId(newMessageId));
        if (!place && nextMessageId) {
            place = groupOf(byMessageId(nextMessageId));
        }
        if (alone && place && nextMessageId && !ids[nextMessageId]) {
            // The updated message stands alone: it goes right before the
            // group of the message after it.
            var nextGroup = groupOf(byMessageId(nextMessageId));
            if (nextGroup) {
                place = nextGroup;
            }
        }
        var stale = [];
        Object.keys(ids).forEach(function (id) {
            var found = l.querySelectorAll('[messageid=' + cssString(id) + ']');
            for (var j = 0; j < found.length; j++) {
                stale.push(found[j]);
            }
        });
        var nodes = Array.prototype.slice.call(fragment.childNodes);
        if (place) {
            l.insertBefore(fragment, place);
        } else {
            l.appendChild(fragment);
        }
        stale.forEach(function (element) {
            var inserted = nodes.some(function (node) { return node === element || node.contains(element); });
            if (!inserted) {
                removeMessageElement(element);
            }
        });
        if (state.lockedToBottom) {
            scrollToBottom();
        }
    }

    function replaceMessageDiv(messageId, html) {
        var element = byMessageId(messageId);
        if (!element) {
            return;
        }
        var fragment = fragmentOf(html);
        var freshGroup = fragment.querySelector('[firstmessageid]');
        var group = groupOf(element);
        if (freshGroup && group && group.querySelectorAll(MESSAGE).length === 1) {
            group.replaceWith(fragment);
            return;
        }
        if (freshGroup) {
            // Only the message and, for the group's first message, its files.
            var freshMessage = freshGroup.querySelector('.teliqMessage[messageid=' + cssString(messageId) + ']');
            var freshShares = freshGroup.querySelector('.teliqShares');
            var shares = group ? group.querySelector('.teliqShares') : null;
            if (freshShares && shares && group.getAttribute('firstmessageid') === messageId) {
                shares.replaceWith(freshShares);
            }
            if (freshMessage) {
                element.replaceWith(freshMessage);
            }
            return;
        }
        element.replaceWith(fragment);
    }

    // --- New-message pills and status lines --------------------------------

    function showPill(id, label, tooltip) {
        var pill = $(id);
        pill.querySelector('.pillLabel').textContent = label;
        pill.setAttribute('data-teliqtt', tooltip);
        pill.hidden = false;
    }

    function statusLine(id, text, retryText, backward) {
        var line = $(id);
        line.replaceChildren();
        line.classList.toggle('error', !!retryText);
        var span = document.createElement('span');
        span.textContent = text;
        line.appendChild(span);
        if (retryText) {
            var button = document.createElement('button');
            button.type = 'button';
            button.textContent = retryText;
            ownActions.set(button, backward ? 'retryOlder' : 'retryNewer');
            line.appendChild(button);
        }
        line.hidden = false;
    }

    // --- Calls ---------------------------------------------------------------

    function hideCallConfirm() {
        state.pendingCall = null;
        var box = $('callConfirm');
        if (box) {
            box.hidden = true;
        }
    }

    function askToCall(link, address) {
        state.pendingCall = { link: link, address: address };
        $('callConfirmText').textContent = 'Call ' + address + '?';
        $('callConfirm').hidden = false;
    }

    function schemeOf(href) {
        var match = /^\s*([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(href.replace(/[\t\n\r]/g, ''));
        return match ? match[1].toLowerCase() : '';
    }

    function callAddress(href, scheme) {
        var rest = href.trim().slice(scheme.length + 1).replace(/^\/\//, '');
        try {
            rest = decodeURIComponent(rest);
        } catch (e) {
            // Kept as written.
        }
        return rest;
    }

    function linkClicked(anchor) {
        var href = anchor.getAttribute('href') || '';
        var scheme = schemeOf(href);
        if (linkSchemes.indexOf(scheme) < 0) {
            log('warn', 'linkClicked', 'ignored a link of scheme "' + scheme + '"');
            return;
        }
        if (callSchemes.indexOf(scheme) >= 0) {
            // Nobody is called without the user's yes.
            askToCall(href, callAddress(href, scheme));
            return;
        }
        request('linkClicked', { link: href, action: '' });
    }

    // --- Clicks ----------------------------------------------------------------

    function fixed(pattern) {
        return new RegExp('^' + pattern.replace(/UUID/g, UUID) + '$');
    }

    var handlers = [
        [fixed("teliqBase\\.deleteMessage\\('UUID'\\);"), function (m) {
            request('deleteMessage', { messageId: m[1] });
        }],
        [fixed("teliqBase\\.toggleMessageFlag\\('UUID', ?'UUID'\\);"), function (m) {
            request('toggleMessageFlag', { conversationId: m[1], messageId: m[2] });
        }],
        [fixed("teliqBase\\.retrySendMessage\\('UUID', ?'UUID'\\);"), function (m) {
            request('retrySendMessage', { conversationId: m[1], messageId: m[2] });
        }],
        [fixed("teliqBase\\.goToRoom\\('UUID'\\);"), function (m) {
            request('goToRoom', { conversationId: m[1] });
        }],
        [fixed("teliqBase\\.findDownloadFile\\('UUID', ?'UUID', ?(\\d{1,9}), ?event\\);"), function (m) {
            request('findDownloadFile', { conversationId: m[1], messageId: m[2], contentIndex: parseInt(m[3], 10) });
        }],
        [fixed("teliqBase\\.showPreview\\('UUID', ?'UUID', ?(\\d{1,9})\\);"), function (m) {
            request('showPreview', { conversationId: m[1], messageId: m[2], contentIndex: parseInt(m[3], 10) });
        }],
        [fixed("teliqBase\\.startDownload\\('UUID', ?'UUID', ?(\\d{1,9}), ?(true|false), ?event\\);"), function (m) {
            request('startDownload', {
                conversationId: m[1], messageId: m[2], contentIndex: parseInt(m[3], 10), launchWhenDone: m[4] === 'true'
            });
        }],
        [fixed("teliqBase\\.cancelDownload\\('UUID', ?'UUID', ?(\\d{1,9})\\);"), function () {
            // There is no request for it: the download goes on.
            log('info', 'cancelDownload', 'not supported');
        }],
        [fixed("teliqBase\\.jumpToMeeting\\('([^'\\\\]{0,512})', ?'(-?\\d{0,19})'\\);"), function (m) {
            request('jumpToMeeting', { meetingId: m[1], startTime: m[2] });
        }],
        [fixed("teliqBase\\.contentClicked\\(event\\);"), function (m, element) {
            var conversationId = element.getAttribute('data-conversation-id') || '';
            if (!uuidOnly.test(conversationId)) {
                conversationId = state.conversationId;
            }
            var messageId = element.getAttribute('messageid') || '';
            var index = parseInt(element.getAttribute('contentindex'), 10);
            if (!uuidOnly.test(conversationId) || !uuidOnly.test(messageId) || !(index >= 0 && index < 1e9)) {
                return;
            }
            var params = { conversationId: conversationId, messageId: messageId, contentIndex: index };
            request(element.classList.contains('previewImage') ? 'showPreview' : 'findDownloadFile', params);
        }],
        [fixed("return teliqBase\\.clickEventHandler\\(event\\);"), function (m, element) {
            avatarEvent('click', element);
        }]
    ];

    function avatarEvent(type, element) {
        var id = element.getAttribute('data-object-id') || '';
        if (!uuidOnly.test(id)) {
            return;
        }
        var rect = element.getBoundingClientRect();
        request('avatarMouseEvent', {
            participantId: id,
            eventType: type,
            left: Math.round(rect.left),
            top: Math.round(rect.top),
            width: Math.round(rect.width),
            height: Math.round(rect.height)
        });
    }

    function pageAction(action) {
        switch (action) {
        case 'pillBottom':
            $('pillBottom').hidden = true;
            if (state.lastMessageLoaded) {
                scrollToBottom();
            } else {
                request('scrollTo', {
                    conversationId: state.conversationId, messageId: '', newMessageBannerIdPosition: '', scrollOffset: 0
                });
            }
            break;
        case 'pillTop':
            $('pillTop').hidden = true;
            if (!scrollToMessage(state.pillTopTarget, 0) && state.pillTopTarget) {
                request('scrollTo', {
                    conversationId: state.conversationId,
                    messageId: state.pillTopTarget,
                    newMessageBannerIdPosition: state.pillTopTarget,
                    scrollOffset: 0
                });
            }
            break;
        case 'retryOlder':
        case 'retryNewer':
            var backward = action === 'retryOlder';
            $(backward ? 'statusTop' : 'statusBottom').hidden = true;
            if (backward) {
                state.pendingOlder = true;
            } else {
                state.pendingNewer = true;
            }
            request('requestMoreMessages', { conversationId: state.conversationId, backward: backward });
            break;
        case 'callConfirm':
            var call = state.pendingCall;
            hideCallConfirm();
            if (call) {
                request('linkClicked', { link: call.link, action: 'teliqCall:' + call.address });
            }
            break;
        case 'callCancel':
            hideCallConfirm();
            break;
        }
    }

    // Taken on the way down, before any handler attribute of the markup
    // would be reached (the policy refuses those and reports each refusal).
    function onClick(event) {
        event.stopPropagation();
        for (var node = event.target; node && node.nodeType === 1; node = node.parentElement) {
            var action = ownActions.get(node);
            if (action) {
                event.preventDefault();
                pageAction(action);
                return;
            }
            if (node.localName === 'a' && node.hasAttribute('href')) {
                event.preventDefault();
                linkClicked(node);
                return;
            }
            var handler = node.getAttribute('onclick');
            if (handler !== null) {
                event.preventDefault();
                var text = handler.trim();
                for (var i = 0; i < handlers.length; i++) {
                    var match = handlers[i][0].exec(text);
                    if (match) {
                        handlers[i][1](match, node);
                        return;
                    }
                }
                log('warn', 'click', 'unknown handler');
                return;
            }
        }
    }

    function onHover(event) {
        var node = event.target;
        if (!node || node.nodeType !== 1 || !node.hasAttribute('onmouseenter')) {
            return;
        }
        // The inline handler must not be reached: the policy would refuse it.
        event.stopPropagation();
        var handler = (node.getAttribute('on' + event.type) || '').trim();
        if (/^return teliqBase\.mouseEventHandler\(event\);$/.test(handler)) {
            avatarEvent(event.type, node);
        }
    }

    function onDoubleClick(event) {
        var node = event.target && event.target.closest ? event.target.closest('[data-object-id]') : null;
        var id = node ? node.getAttribute('data-object-id') : '';
        if (uuidOnly.test(id) && list().contains(node)) {
            request('startOneToOneConversation', { participantId: id });
        }
    }

    // --- Objects the native side calls -------------------------------------

    var renderQueue = {
        // Runs each queued function at once, in order; one that throws is
        // reported and the rest still run.
        enqueue: function (work, label) {
            state.nativeReady = true;
            try {
                work();
            } catch (e) {
                log('error', String(label), e && e.message);
                request('reportJSException', {
                    conversationId: state.conversationId,
                    details: String(label) + ': ' + String(e && e.message !== undefined ? e.message : e),
                    stack: String((e && e.stack) || ''),
                    messageDump: docSummary()
                });
            }
            // Scripts the native side evaluates run their microtasks only
            // after the page's next task, a drawn frame later: announce now.
            announce();
            return true;
        }
    };

    var teliqDocument = {
        setInnerHtml: function (selector, html) {
            each(selector, function (element) { element.replaceChildren(fragmentOf(html)); });
        },
        setOuterHtml: function (selector, html) {
            each(selector, function (element) { element.replaceWith(fragmentOf(html)); });
        },
        appendChild: function (selector, html) {
            each(selector, function (element) { element.appendChild(fragmentOf(html)); });
        },
        insertBefore: function (selector, html) {
            each(selector, function (element) { element.before(fragmentOf(html)); });
        },
        insertAfter: function (selector, html) {
            each(selector, function (element) { element.after(fragmentOf(html)); });
        },
        setAttribute: function (selector, name, value) {
            // Never a handler, a frame document or an address: those would
            // be script or loads in disguise.
            if (!/^[a-zA-Z_][a-zA-Z0-9_.:-]{0,63}$/.test(name) || /^(on|srcdoc$|src$|href$|action$|formaction$|xlink:href$)/i.test(name)) {
                log('warn', 'setAttribute', 'refused attribute ' + name);
                return;
            }
            each(selector, function (element) { element.setAttribute(name, value); });
        },
        updateDownloadState: function (selector, stateClass) {
            if (!/^teliqDownloadState[A-Za-z]{1,32}$/.test(stateClass)) {
                return;
            }
            each(selector, function (element) {
                Array.prototype.slice.call(element.classList).forEach(function (name) {
                    if (name.indexOf('teliqDownloadState') === 0) {
                        element.classList.remove(name);
                    }
                });
                element.classList.add(stateClass);
            });
        },
        updateUploadProgress: function (selector, progress) {
            var value = Math.max(0, Math.min(100, Number(progress) || 0));
            each(selector, function (element) {
                var bar = element.querySelector('.teliqUploadProgress');
                if (bar) {
                    bar.style.width = value + '%';
                }
                element.classList.toggle('teliqUploadComplete', value >= 100);
            });
        },
        updateStaticElementStrings: function (latest, newMessages, newMessagesScroll, external) {
            state.strings.latest = latest;
            state.strings.newMessages = newMessages;
            state.strings.newMessagesScroll = newMessagesScroll;
            state.strings.external = external;
            $('externalNoticeText').textContent = external;
        }
    };

    var messageManager = {
        loadConversation: loadConversation,
        reloadConversation: function (html, lastMessageInView, scrollMessageId, scrollOffset) {
            showRoom(state.conversationId, html, lastMessageInView, scrollMessageId, scrollOffset, !!state.conversationId);
        },
        updateMessage: updateMessage,
        handleNewMessagesOnBottom: function (messageId) {
            if (!state.lockedToBottom) {
                showPill('pillBottom', state.strings.newMessages, state.strings.latest);
            }
            log('debug', 'newMessages', 'below, banner at ' + messageId);
        },
        handleNewMessagesOnTop: function (messageId) {
            state.pillTopTarget = uuidOnly.test(messageId) ? messageId : '';
            showPill('pillTop', state.strings.newMessages, state.strings.newMessagesScroll);
        },
        showNewConversationActivity: function () {
            if (!state.lockedToBottom) {
                showPill('pillBottom', state.strings.newMessages, state.strings.latest);
            }
        },
        refreshCurrentConversation: function () {
            if (!state.conversationId) {
                return;
            }
            var top = topVisibleMessage();
            request('requestConversationRefresh', {
                conversationId: state.conversationId,
                messageId: state.lockedToBottom ? '' : top.id,
                offset: state.lockedToBottom ? 0 : top.offset
            });
        },
        notifyFetchMoreFailed: function (conversationId, backward, text, retryText) {
            if (conversationId !== state.conversationId) {
                return;
            }
            if (backward) {
                state.pendingOlder = false;
            } else {
                state.pendingNewer = false;
            }
            statusLine(backward ? 'statusTop' : 'statusBottom', text, retryText, backward);
        },
        showFetchingMissingMessages: function (show, text) {
            if (show) {
                statusLine('statusTop', text, '', true);
            } else if (!$('statusTop').classList.contains('error')) {
                $('statusTop').hidden = true;
            }
        },
        setTheme: function (theme) {
            if (/^[a-z0-9-]{1,32}$/.test(theme)) {
                state.theme = theme;
                document.documentElement.setAttribute('data-theme', theme);
            }
        }
    };

    var scrollManager = {
        lockToBottom: function (lock) {
            state.lockedToBottom = !!lock;
            if (lock) {
                scrollToBottom();
                $('pillBottom').hidden = true;
            }
        },
        shouldFireScrollEvents: function (fire) {
            state.fireScrollEvents = !!fire;
        }
    };

    var nativeLogger = {
        sendLogs: function () {
            var entries = logs;
            logs = [];
            request('diagnosticsEvent', { logs: entries, docMap: docSummary() });
        }
    };

    var globals = {
        addMessages: addMessages,
        replaceMessageDiv: replaceMessageDiv,
        removeMessage: function (messageId) {
            removeMessageElement(byMessageId(messageId));
        },
        tombstoneMessage: function (messageId, html) {
            var element = byMessageId(messageId);
            if (element) {
                element.replaceWith(fragmentOf(html));
            }
        },
        deleteMessageForRetention: function (messageId, html) {
            var element = byMessageId(messageId);
            if (element) {
                element.replaceWith(fragmentOf(html));
            }
        },
        teliqUpdateReaders: function (html) {
            $('readers').replaceChildren(fragmentOf(html));
            subscribeNewPeople();
        },
        setExternalParticipantsIconVisibility: function (visible) {
            $('externalNotice').hidden = !visible;
        },
        setAvatarFor: function (contactId, avatar) {
            if (!uuidOnly.test(contactId) || !isDataImage(avatar)) {
                return;
            }
            each('img[data-object-id="' + contactId + '"], img[participantid="PID-' + contactId + '"]',
                function (element) { element.src = avatar; });
        },
        setThumbnailFor: function (contentId, conversationId, messageId, contentIndex, image) {
            if (!uuidOnly.test(contentId) || !uuidOnly.test(messageId) || !/^\d{1,9}$/.test(String(contentIndex))
                || !isDataImage(image)) {
                return;
            }
            each('.teliqShare[messageid="' + messageId + '"][contentindex="' + contentIndex + '"]', function (share) {
                var preview = share.querySelector('img.teliqPreviewImage');
                if (preview) {
                    preview.src = image;
                }
                share.classList.remove('loading');
                share.classList.remove('downloadError');
            });
        },
        displayThumbnailDownloadError: function (contentId) {
            if (!uuidOnly.test(contentId)) {
                return;
            }
            each('img.teliqPreviewImage[id="' + contentId + '"]', function (preview) {
                var share = preview.closest('.teliqShare');
                if (share) {
                    share.classList.remove('loading');
                    share.classList.add('downloadError');
                }
            });
        },
        teliqUpdatePresence: function (conversationId, presences) {
            if (!presences || typeof presences !== 'object') {
                return;
            }
            Object.keys(presences).forEach(function (id) {
                var word = presences[id];
                if (!uuidOnly.test(id) || presenceWords.indexOf(word) < 0) {
                    return;
                }
                each('[data-teliq-presence][data-object-id="' + id + '"]', function (element) {
                    element.setAttribute('data-teliq-presence', word);
                });
            });
        },
        setLastMessageLoaded: function () {
            state.lastMessageLoaded = true;
            state.pendingNewer = false;
        },
        teliqUpdateParticipants: function (participants) {
            if (!participants || typeof participants !== 'object') {
                return;
            }
            Object.keys(participants).forEach(function (id) {
                var person = participants[id];
                if (!uuidOnly.test(id) || !person || typeof person !== 'object') {
                    return;
                }
                var name = typeof person.displayName === 'string' ? person.displayName : null;
                var domain = typeof person.externalDomain === 'string' ? person.externalDomain : null;
                each('.actor[data-object-id="' + id + '"]', function (actor) {
                    var nameElement = actor.querySelector('.actorDisplayName');
                    var domainElement = actor.querySelector('.externalDomain');
                    if (nameElement && name !== null) {
                        nameElement.textContent = name;
                    }
                    if (domainElement && domain !== null) {
                        domainElement.textContent = domain;
                    }
                });
                if (name !== null) {
                    each('.readerTypingContainer', function (reader) {
                        if (reader.querySelector('[data-object-id="' + id + '"]')) {
                            reader.setAttribute('data-teliqtt', name);
                        }
                    });
                }
            });
        }
    };

    var teliqBase = { getRequests: getRequests };

    function start() {
        [['pillTop', 'pillTop'], ['pillBottom', 'pillBottom'], ['callConfirmYes', 'callConfirm'],
            ['callConfirmNo', 'callCancel']].forEach(function (pair) {
            ownActions.set($(pair[0]), pair[1]);
        });
        document.addEventListener('click', onClick, true);
        document.addEventListener('dblclick', onDoubleClick, true);
        document.addEventListener('mouseenter', onHover, true);
        document.addEventListener('mouseleave', onHover, true);
        document.addEventListener('copy', function () {
            var text = String(window.getSelection() || '');
            if (text) {
                request('copyToClipboard', { text: text });
            }
        });
        // Nothing is dropped into the page.
        document.addEventListener('dragover', function (event) { event.preventDefault(); });
        document.addEventListener('drop', function (event) { event.preventDefault(); });
        document.addEventListener('submit', function (event) { event.preventDefault(); }, true);
        list().addEventListener('scroll', onScroll, { passive: true });
        window.addEventListener('error', function (event) {
            // The engine's note that sizes settled a frame later (groups out
            // of view are sized lazily) is no fault of the page.
            if (/^ResizeObserver loop/.test(String(event.message))) {
                return;
            }
            log('error', 'window', event.message);
            request('reportError', { text: String(event.message), docSummary: docSummary() });
        });
        document.addEventListener('securitypolicyviolation', function (event) {
            // The directive only: the blocked address may come from a message.
            var text = 'Blocked by the content security policy: ' + event.effectiveDirective;
            log('warn', 'policy', text);
            request('reportError', { text: text, docSummary: docSummary() });
        });
        document.title = 'DocumentLoaded';
    }

    return {
        state: state,
        renderQueue: renderQueue,
        teliqDocument: teliqDocument,
        messageManager: messageManager,
        scrollManager: scrollManager,
        nativeLogger: nativeLogger,
        teliqBase: teliqBase,
        globals: globals,
        start: start
    };
})();

var renderQueue = teliqPage.renderQueue;
var teliqDocument = teliqPage.teliqDocument;
var messageManager = teliqPage.messageManager;
var scrollManager = teliqPage.scrollManager;
var teliqBase = teliqPage.teliqBase;
window.nativeLogger = teliqPage.nativeLogger;
Object.keys(teliqPage.globals).forEach(function (name) {
    window[name] = teliqPage.globals[name];
});
teliqPage.start();
