#include "core/network/EncryptingFileStream.h"

#include <cpprest/filestream.h>

#include <cstring>
#include <stdexcept>

namespace Concurrency::streams::details {

namespace {

// Runs the transform over one block and checks that it kept the length.
std::vector<unsigned char> transformBlock(const ByteTransform& transform, std::vector<unsigned char> block)
{
    const size_t size = block.size();
    auto out = transform(block);
    if (out.size() < size)
        throw std::runtime_error(
            "content transform returned " + std::to_string(out.size()) + " of " + std::to_string(size) + " bytes");
    return out;
}

} // namespace

class encrypting_basic_file_buffer : public streambuf_state_manager<unsigned char> {
public:
    using traits = basic_streambuf<unsigned char>::traits;
    using int_type = basic_streambuf<unsigned char>::int_type;
    using pos_type = basic_streambuf<unsigned char>::pos_type;
    using off_type = basic_streambuf<unsigned char>::off_type;

    encrypting_basic_file_buffer(_file_info* info, ByteTransform transform)
        : streambuf_state_manager<unsigned char>(info->m_mode)
        , m_fileInfo(info)
        , m_transform(std::move(transform))
    {
    }

    ~encrypting_basic_file_buffer() override
    {
        // Nobody receives a failed close here.
        try {
            if (this->can_read())
                this->_close_read().wait();
            if (this->can_write())
                this->_close_write().wait();
        } catch (...) {
        }
    }

    static pplx::task<std::shared_ptr<basic_streambuf<unsigned char>>> open(
        const std::string& fileName, std::ios_base::openmode mode, int prot, ByteTransform transform)
    {
        pplx::task_completion_event<std::shared_ptr<basic_streambuf<unsigned char>>> event;
        auto request = new _encrypting_filestream_callback_open(event, std::move(transform));
        _open_fsb_str(request, fileName.c_str(), mode, prot);
        return pplx::create_task(event);
    }

protected:
    bool can_seek() const override { return this->is_open(); }
    bool has_size() const override { return this->is_open(); }

    utility::size64_t size() const override
    {
        if (!this->is_open())
            return 0;
        return _get_size(m_fileInfo, 1);
    }

    size_t buffer_size(std::ios_base::openmode direction = std::ios_base::in) const override
    {
        return direction == std::ios_base::in ? m_fileInfo->m_buffer_size : 0;
    }

    void set_buffer_size(size_t size, std::ios_base::openmode direction = std::ios_base::in) override
    {
        if (direction == std::ios_base::out)
            return;
        m_fileInfo->m_buffer_size = size;
        if (size == 0 && m_fileInfo->m_buffer != nullptr) {
            delete m_fileInfo->m_buffer;
            m_fileInfo->m_buffer = nullptr;
        }
    }

    size_t in_avail() const override
    {
        if (!this->is_open())
            return 0;
        pplx::extensibility::scoped_recursive_lock_t lock(m_fileInfo->m_lock);
        return bufferedBytes();
    }

    pplx::task<void> _close_read() override
    {
        // Reads asked for before finish first. The close itself is not queued:
        // a queued close leaves a continuation of the queue running after it
        // completes, which may outlive the buffer's owner.
        m_readQueue.wait();
        streambuf_state_manager<unsigned char>::_close_read();
        if (this->can_write())
            return pplx::task_from_result();
        auto record = takeRecord();
        return _close_file(record);
    }

    pplx::task<void> _close_write() override
    {
        streambuf_state_manager<unsigned char>::_close_write();
        if (this->can_read())
            return flush_internal();
        return flush_internal().then([this](pplx::task<void> flush) -> pplx::task<void> {
            try {
                flush.wait();
            } catch (...) {
            }
            auto record = takeRecord();
            return _close_file(record);
        });
    }

    pplx::task<int_type> _putc(unsigned char ch) override
    {
        pplx::task_completion_event<size_t> event;
        auto request = new _encrypting_filestream_callback_write(event);
        auto cell = std::make_shared<unsigned char>(ch);
        size_t written = _putn_fsb(m_fileInfo, request, cell.get(), 1, 1);
        if (written == 1) {
            delete request;
            return pplx::task_from_result<int_type>(ch);
        }
        return pplx::create_task(event).then([cell](size_t) { return static_cast<int_type>(*cell); });
    }

    pplx::task<size_t> _putn(const unsigned char* ptr, size_t count) override
    {
        pplx::task_completion_event<size_t> event;
        auto request = new _encrypting_filestream_callback_write(event);
        size_t written = _putn_fsb(m_fileInfo, request, ptr, count, 1);
        if (written != 0 && written != size_t(-1)) {
            delete request;
            return pplx::task_from_result<size_t>(written);
        }
        return pplx::create_task(event);
    }

    pplx::task<size_t> _putn(const unsigned char* ptr, size_t count, bool copy)
    {
        if (!copy)
            return _putn(ptr, count);
        auto data = std::make_shared<std::vector<unsigned char>>(ptr, ptr + count);
        return _putn(data->data(), count).then([data](size_t written) { return written; });
    }

    unsigned char* _alloc(size_t) override { return nullptr; }
    void _commit(size_t) override { }
    bool acquire(unsigned char*& ptr, size_t& count) override
    {
        ptr = nullptr;
        count = 0;
        return false;
    }
    void release(unsigned char*, size_t) override { }
    size_t _scopy(unsigned char*, size_t) override { return 0; }

    pplx::task<int_type> _bumpc() override
    {
        return m_readQueue.enqueue_operation([this]() -> pplx::task<int_type> {
            if (bufferedBytes() > 0) {
                pplx::extensibility::scoped_recursive_lock_t lock(m_fileInfo->m_lock);
                if (bufferedBytes() > 0) {
                    unsigned char ch = m_fileInfo->m_buffer[m_fileInfo->m_rdpos - m_fileInfo->m_bufoff];
                    m_fileInfo->m_rdpos += 1;
                    return pplx::task_from_result<int_type>(ch);
                }
            }
            pplx::task_completion_event<int_type> event;
            auto request = new _encrypting_filestream_callback_getc(m_fileInfo, event, true);
            size_t read = _getn_fsb(m_fileInfo, request, &request->m_ch, 1, 1);
            if (read == 1) {
                pplx::extensibility::scoped_recursive_lock_t lock(m_fileInfo->m_lock);
                m_fileInfo->m_rdpos += 1;
                auto ch = static_cast<unsigned char>(request->m_ch);
                delete request;
                return pplx::task_from_result<int_type>(ch);
            }
            return pplx::create_task(event);
        });
    }

    int_type _sbumpc() override { return syncChar(true); }
    int_type _sgetc() override { return syncChar(false); }

    pplx::task<int_type> _getc() override
    {
        return m_readQueue.enqueue_operation([this]() -> pplx::task<int_type> { return _getcImpl(); });
    }

    pplx::task<int_type> _nextc() override
    {
        return m_readQueue.enqueue_operation([this]() -> pplx::task<int_type> {
            _seekrdpos_fsb(m_fileInfo, m_fileInfo->m_rdpos + 1, 1);
            if (m_fileInfo->m_atend)
                return pplx::task_from_result<int_type>(traits::eof());
            return _getcImpl();
        });
    }

    pplx::task<int_type> _ungetc() override
    {
        return m_readQueue.enqueue_operation([this]() -> pplx::task<int_type> {
            if (m_fileInfo->m_rdpos == 0)
                return pplx::task_from_result<int_type>(traits::eof());
            _seekrdpos_fsb(m_fileInfo, m_fileInfo->m_rdpos - 1, 1);
            return _getcImpl();
        });
    }

    // The one change to the plain file buffer: every block goes through the transform.
    pplx::task<size_t> _getn(unsigned char* ptr, size_t count) override
    {
        return m_readQueue.enqueue_operation([this, ptr, count]() -> pplx::task<size_t> {
            if (m_fileInfo->m_atend || count == 0)
                return pplx::task_from_result<size_t>(0);

            if (bufferedBytes() >= count) {
                pplx::extensibility::scoped_recursive_lock_t lock(m_fileInfo->m_lock);
                if (bufferedBytes() >= count) {
                    const auto* start = reinterpret_cast<const unsigned char*>(m_fileInfo->m_buffer)
                        + (m_fileInfo->m_rdpos - m_fileInfo->m_bufoff);
                    if (m_transform) {
                        // A failed block fails the returned task, as on the
                        // asynchronous path: a read that throws at once would
                        // escape into the HTTP client's own thread.
                        std::vector<unsigned char> out;
                        try {
                            out = transformBlock(m_transform, std::vector<unsigned char>(start, start + count));
                        } catch (...) {
                            return pplx::task_from_exception<size_t>(std::current_exception());
                        }
                        std::memcpy(ptr, out.data(), count);
                    } else {
                        std::memcpy(ptr, start, count);
                    }
                    m_fileInfo->m_rdpos += count;
                    return pplx::task_from_result<size_t>(count);
                }
            }

            pplx::task_completion_event<size_t> event;
            auto request = new _encrypting_filestream_callback_read(m_fileInfo, event, count, ptr, m_transform);
            size_t read = _getn_fsb(m_fileInfo, request, request->m_block.data(), count, 1);
            if (read != 0 && read != size_t(-1)) {
                // Delivered at once from the file layer's buffer.
                std::unique_ptr<_encrypting_filestream_callback_read> owned(request);
                pplx::extensibility::scoped_recursive_lock_t lock(m_fileInfo->m_lock);
                try {
                    owned->deliver(read);
                } catch (...) {
                    return pplx::task_from_exception<size_t>(std::current_exception());
                }
                m_fileInfo->m_rdpos += read;
                return pplx::task_from_result<size_t>(read);
            }
            return pplx::create_task(event);
        });
    }

    pos_type getpos(std::ios_base::openmode mode) const override
    {
        return const_cast<encrypting_basic_file_buffer*>(this)->seekoff(0, std::ios_base::cur, mode);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override
    {
        if (mode == std::ios_base::in) {
            m_readQueue.wait();
            return static_cast<pos_type>(_seekrdpos_fsb(m_fileInfo, size_t(pos), 1));
        }
        if ((m_fileInfo->m_mode & std::ios_base::app) == 0)
            return static_cast<pos_type>(_seekwrpos_fsb(m_fileInfo, size_t(pos), 1));
        return static_cast<pos_type>(traits::eof());
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode mode) override
    {
        if (mode == std::ios_base::in) {
            m_readQueue.wait();
            switch (way) {
            case std::ios_base::beg:
                return static_cast<pos_type>(_seekrdpos_fsb(m_fileInfo, size_t(offset), 1));
            case std::ios_base::cur:
                return static_cast<pos_type>(_seekrdpos_fsb(m_fileInfo, size_t(m_fileInfo->m_rdpos + offset), 1));
            case std::ios_base::end: {
                size_t position = _seekrdtoend_fsb(m_fileInfo, int64_t(offset), 1);
                if (position == size_t(-1))
                    return static_cast<pos_type>(-1);
                return static_cast<pos_type>(position);
            }
            default:
                return static_cast<pos_type>(-1);
            }
        }
        if ((m_fileInfo->m_mode & std::ios_base::app) != 0)
            return static_cast<pos_type>(-1);
        switch (way) {
        case std::ios_base::beg:
            return static_cast<pos_type>(_seekwrpos_fsb(m_fileInfo, size_t(offset), 1));
        case std::ios_base::cur:
            return static_cast<pos_type>(_seekwrpos_fsb(m_fileInfo, size_t(m_fileInfo->m_wrpos + offset), 1));
        case std::ios_base::end:
            return static_cast<pos_type>(_seekwrpos_fsb(m_fileInfo, size_t(-1), 1));
        default:
            return static_cast<pos_type>(-1);
        }
    }

    pplx::task<bool> _sync() override
    {
        return flush_internal().then([]() { return true; });
    }

private:
    size_t bufferedBytes() const
    {
        if (m_fileInfo == nullptr || m_fileInfo->m_buffer == nullptr || m_fileInfo->m_buffill == 0)
            return 0;
        if (m_fileInfo->m_bufoff > m_fileInfo->m_rdpos
            || m_fileInfo->m_bufoff + m_fileInfo->m_buffill < m_fileInfo->m_rdpos)
            return 0;
        return m_fileInfo->m_buffill - (m_fileInfo->m_rdpos - m_fileInfo->m_bufoff);
    }

    int_type syncChar(bool advance)
    {
        m_readQueue.wait();
        if (m_fileInfo->m_atend)
            return traits::eof();
        if (bufferedBytes() == 0)
            return traits::requires_async();
        pplx::extensibility::scoped_recursive_lock_t lock(m_fileInfo->m_lock);
        if (bufferedBytes() == 0)
            return traits::requires_async();
        unsigned char ch = m_fileInfo->m_buffer[m_fileInfo->m_rdpos - m_fileInfo->m_bufoff];
        if (advance)
            m_fileInfo->m_rdpos += 1;
        return ch;
    }

    pplx::task<int_type> _getcImpl()
    {
        if (bufferedBytes() > 0) {
            pplx::extensibility::scoped_recursive_lock_t lock(m_fileInfo->m_lock);
            if (bufferedBytes() > 0)
                return pplx::task_from_result<int_type>(
                    m_fileInfo->m_buffer[m_fileInfo->m_rdpos - m_fileInfo->m_bufoff]);
        }
        pplx::task_completion_event<int_type> event;
        auto request = new _encrypting_filestream_callback_getc(m_fileInfo, event, false);
        size_t read = _getn_fsb(m_fileInfo, request, &request->m_ch, 1, 1);
        if (read == 1) {
            auto ch = static_cast<unsigned char>(request->m_ch);
            delete request;
            return pplx::task_from_result<int_type>(ch);
        }
        return pplx::create_task(event);
    }

    _file_info* takeRecord()
    {
        auto record = m_fileInfo;
        m_fileInfo = nullptr;
        return record;
    }

    pplx::task<void> flush_internal()
    {
        pplx::task_completion_event<void> event;
        auto request = std::make_unique<_encrypting_filestream_callback_write_b>(event);
        if (!_sync_fsb(m_fileInfo, request.get()))
            return pplx::task_from_exception<void>(std::runtime_error("failure to flush stream"));
        request.release();
        return pplx::create_task(event);
    }

    static pplx::task<void> _close_file(_file_info* record)
    {
        pplx::task_completion_event<void> event;
        auto request = new _encrypting_filestream_callback_close(event);
        if (!_close_fsb_nolock(&record, request)) {
            delete request;
            return pplx::task_from_result();
        }
        return pplx::create_task(event);
    }

    class _encrypting_filestream_callback_open : public _filestream_callback {
    public:
        _encrypting_filestream_callback_open(
            const pplx::task_completion_event<std::shared_ptr<basic_streambuf<unsigned char>>>& event,
            ByteTransform transform)
            : m_event(event)
            , m_transform(std::move(transform))
        {
        }
        void on_opened(_file_info* info) override
        {
            m_event.set(std::make_shared<encrypting_basic_file_buffer>(info, std::move(m_transform)));
            delete this;
        }
        void on_error(const std::exception_ptr& e) override
        {
            m_event.set_exception(e);
            delete this;
        }

    private:
        pplx::task_completion_event<std::shared_ptr<basic_streambuf<unsigned char>>> m_event;
        ByteTransform m_transform;
    };

    class _encrypting_filestream_callback_close : public _filestream_callback {
    public:
        explicit _encrypting_filestream_callback_close(const pplx::task_completion_event<void>& event)
            : m_event(event)
        {
        }
        void on_closed() override
        {
            m_event.set();
            delete this;
        }
        void on_error(const std::exception_ptr& e) override
        {
            m_event.set_exception(e);
            delete this;
        }

    private:
        pplx::task_completion_event<void> m_event;
    };

    class _encrypting_filestream_callback_write : public _filestream_callback {
    public:
        explicit _encrypting_filestream_callback_write(const pplx::task_completion_event<size_t>& event)
            : m_event(event)
        {
        }
        void on_completed(size_t result) override
        {
            m_event.set(result);
            delete this;
        }
        void on_error(const std::exception_ptr& e) override
        {
            m_event.set_exception(e);
            delete this;
        }

    private:
        pplx::task_completion_event<size_t> m_event;
    };

    class _encrypting_filestream_callback_write_b : public _filestream_callback {
    public:
        explicit _encrypting_filestream_callback_write_b(const pplx::task_completion_event<void>& event)
            : m_event(event)
        {
        }
        void on_completed(size_t) override
        {
            m_event.set();
            delete this;
        }
        void on_error(const std::exception_ptr& e) override
        {
            m_event.set_exception(e);
            delete this;
        }

    private:
        pplx::task_completion_event<void> m_event;
    };

    class _encrypting_filestream_callback_read : public _filestream_callback {
    public:
        _encrypting_filestream_callback_read(_file_info* info, const pplx::task_completion_event<size_t>& event,
            size_t count, unsigned char* destination, ByteTransform transform)
            : m_block(count)
            , m_info(info)
            , m_event(event)
            , m_destination(destination)
            , m_transform(std::move(transform))
        {
        }

        // Copies n bytes of the block, transformed, into the destination.
        void deliver(size_t n)
        {
            if (m_transform) {
                auto out
                    = transformBlock(m_transform, std::vector<unsigned char>(m_block.begin(), m_block.begin() + n));
                if (n > 0)
                    std::memcpy(m_destination, out.data(), n);
            } else if (n > 0) {
                std::memcpy(m_destination, m_block.data(), n);
            }
        }

        void on_completed(size_t n) override
        {
            try {
                deliver(n);
                m_info->m_rdpos += n;
                m_event.set(n);
            } catch (...) {
                m_event.set_exception(std::current_exception());
            }
            delete this;
        }
        void on_error(const std::exception_ptr& e) override
        {
            m_event.set_exception(e);
            delete this;
        }

        std::vector<unsigned char> m_block;

    private:
        _file_info* m_info;
        pplx::task_completion_event<size_t> m_event;
        unsigned char* m_destination;
        ByteTransform m_transform;
    };

    class _encrypting_filestream_callback_getc : public _filestream_callback {
    public:
        _encrypting_filestream_callback_getc(
            _file_info* info, const pplx::task_completion_event<int_type>& event, bool advance)
            : m_info(info)
            , m_event(event)
            , m_advance(advance)
        {
        }
        void on_completed(size_t n) override
        {
            if (n == 1) {
                if (m_advance)
                    m_info->m_rdpos += 1;
                m_event.set(m_ch);
            } else {
                m_event.set(traits::eof());
            }
            delete this;
        }
        void on_error(const std::exception_ptr& e) override
        {
            m_event.set_exception(e);
            delete this;
        }

        int_type m_ch = 0;

    private:
        _file_info* m_info;
        pplx::task_completion_event<int_type> m_event;
        bool m_advance;
    };

    _file_info* m_fileInfo;
    async_operation_queue m_readQueue;
    ByteTransform m_transform;
};

} // namespace Concurrency::streams::details

namespace Concurrency::streams {

pplx::task<streambuf<unsigned char>> encrypting_file_buffer<unsigned char>::open(
    const std::string& fileName, std::ios_base::openmode mode, int prot, ByteTransform transform)
{
    return details::encrypting_basic_file_buffer::open(fileName, mode, prot, std::move(transform))
        .then([](pplx::task<std::shared_ptr<details::basic_streambuf<unsigned char>>> opened) {
            return streambuf<unsigned char>(opened.get());
        });
}

pplx::task<basic_istream<unsigned char>> encrypting_file_stream<unsigned char>::open_istream(
    const std::string& fileName, ByteTransform transform, unsigned int mode, int prot)
{
    return encrypting_file_buffer<unsigned char>::open(
        fileName, static_cast<std::ios_base::openmode>(mode), prot, std::move(transform))
        .then([](streambuf<unsigned char> buffer) { return basic_istream<unsigned char>(buffer); });
}

} // namespace Concurrency::streams
