// The script queue of one conversation page: calls made before the page has
// loaded wait; once it has, each dispatch runs everything pending as one
// evaluation in the page.
#pragma once

#include <string>

class IJavascriptQueue {
public:
    virtual ~IJavascriptQueue() = default;
    virtual void enqueue(const std::string& script) = 0;
    // Runs all pending scripts as one batch when the document has loaded;
    // otherwise does nothing.
    virtual void dispatch() = 0;
    // Lets later dispatches run; does not flush by itself.
    virtual void setDocumentLoaded() = 0;
};
