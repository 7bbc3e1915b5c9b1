#pragma once

#include <atomic>
#include <memory>

// A value shared copy-on-write (an image's frame sequence, its palette): copying a holder
// shares the value and costs no memory; Write gives the holder a value of its own first
// whenever another holder still sees the same one, so a change never shows through a copy.
// An empty holder stands for a default-made value and holds no memory at all, which is what
// an image listed before its data holds.
//
// Threads: one holder is never used on two threads at once unless all of them only read
// it (LEDImage serialises its own with ContentMutex, copies included). Holders that share
// a value may be read, written, copied and destroyed on different threads at the same
// time: a value is only ever changed in place by the one holder that sees it alone, and
// that holder sees whatever the others did with it before they let it go.
template <class Value>
class CopyOnWrite
{
public:
    const Value& Read() const { return value_ ? *value_ : Default(); }

    // The value to change, this holder's own. A reference or pointer obtained from Read
    // before is no longer this holder's after it.
    Value& Write()
    {
        if (!value_) {
            value_ = std::make_shared<Value>();
        } else if (value_.use_count() != 1) {
            value_ = std::make_shared<Value>(*value_);
        } else {
            // The count fell to one when the last other holder let go (a release): this
            // pairs with it, so that holder's reads happen before the writes that follow.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *value_;
    }

    // Back to the default value; a value still shared stays with the other holders.
    void Clear() { value_.reset(); }

private:
    static const Value& Default()
    {
        static const Value value{};
        return value;
    }

    std::shared_ptr<Value> value_;
};
