// The engine's counted pointer over a RefCounted pointee (materials, textures,
// vertex and index buffers). The three reference operations are stored as
// function pointers at construction and owners call them through those, so a
// pointer handed across modules keeps the behaviour it was made with.
#pragma once

namespace yorla {

template <class T> class RefPtr {
public:
    using Operation = void (*)(T*);

    RefPtr()
        : pointee(nullptr), addReference(&addReferenceToPointee), removeReference(&removeReferenceFromPointee),
          release(&releasePointee) {}
    // Holds the object with one reference added (none for null).
    explicit RefPtr(T* object) : RefPtr() {
        pointee = object;
        if (object) {
            addReference(object);
        }
    }
    // Releases the pointee.
    ~RefPtr() {
        if (pointee) {
            release(pointee);
        }
    }
    // A copy would release twice.
    RefPtr(const RefPtr&) = delete;
    RefPtr& operator=(const RefPtr&) = delete;

    // Nothing when unchanged; otherwise the new object gains its reference
    // before the old one is released, so releasing the old one cannot take
    // the new one with it.
    void assign(T* object) {
        if (object == pointee) {
            return;
        }
        T* old = pointee;
        pointee = object;
        if (object) {
            addReference(object);
        }
        if (old) {
            release(old);
        }
    }

    T* get() const { return pointee; }
    T* operator->() const { return pointee; }
    explicit operator bool() const { return pointee != nullptr; }

    // The operations, on a non-null object.
    static void addReferenceToPointee(T* object) { ++object->referenceCount; }
    // Never destroys, even at 0.
    static void removeReferenceFromPointee(T* object) { --object->referenceCount; }
    // At 0 the object's aboutToBeDeleted runs; a count it raised again keeps
    // the object alive, otherwise its deleting destructor runs.
    static void releasePointee(T* object) {
        if (--object->referenceCount != 0) {
            return;
        }
        object->aboutToBeDeleted();
        if (object->referenceCount == 0) {
            delete object;
        }
    }

    T* pointee; // null: empty
    Operation addReference;
    Operation removeReference;
    Operation release;
};

} // namespace yorla
