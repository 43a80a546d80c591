// SPDX-License-Identifier: MIT
//
// The compiled half of the Python module: the one-shot calls and the
// incremental Compressor and Decompressor, on the library's C interface
// (tenvik/tenvik.h) and nothing else.  tenvik/__init__.py builds the file
// objects (open(), TenvikFile) on these, as the standard library's bz2 module
// builds BZ2File on _bz2.
//
// Every call that codes lets go of the interpreter's lock while the coder
// runs, so that threads coding different objects run in parallel.  A
// Compressor or Decompressor also has a lock of its own, taken for the whole
// of each call: two threads that use one object at once take turns instead
// of corrupting its state.
//
// The library's coder states are allocated apart from the Python objects,
// with the alignment that the header asks for, and every result of the
// library is checked with tenvik_is_error().
//
// The module is initialised in phases, with its exceptions, StreamEnd and
// its two types (heap types) in a state of its own rather than in globals,
// so that each import of it (a re-import, each subinterpreter) is whole and
// apart from the others.  Each object keeps a pointer to its module's state;
// the object holds its type and the type its module, so the state outlives
// every object that points to it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include <stdalign.h>
#include <stdint.h>
#include <string.h>

#include <tenvik/tenvik.h>

// ---- What the module shares -------------------------------------------------

typedef struct {
    PyObject* Error;        // tenvik.Error, a ValueError
    PyObject* StreamError;  // tenvik.StreamError: not one whole stream
    PyObject* LimitError;   // tenvik.LimitError: more than max_length
    PyObject* StreamEnd;    // tenvik.StreamEnd, an enum.IntEnum
    PyTypeObject* Compressor;
    PyTypeObject* Decompressor;
} State;

static struct PyModuleDef module_def;

static State* module_state(PyObject* module) { return (State*)PyModule_GetState(module); }

// The state of the module that defined `type`, or the type it derives from
// (a subclass written in Python has no module).
static State* type_state(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030B0000
    PyObject* module = PyType_GetModuleByDef(type, &module_def);
    return module == NULL ? NULL : module_state(module);
#else
    PyObject* mro = type->tp_mro;
    for (Py_ssize_t i = 0; mro != NULL && i < PyTuple_GET_SIZE(mro); i++) {
        PyTypeObject* base = (PyTypeObject*)PyTuple_GET_ITEM(mro, i);
        if (!(base->tp_flags & Py_TPFLAGS_HEAPTYPE)) continue;
        PyObject* module = PyType_GetModule(base);
        if (module == NULL) {
            PyErr_Clear();
            continue;
        }
        if (PyModule_GetDef(module) == &module_def) return module_state(module);
    }
    PyErr_Format(PyExc_TypeError, "%s is not a type of tenvik's", type->tp_name);
    return NULL;
#endif
}

// Raises tenvik.Error for an error code of the library.  The module never
// misuses the library, so this means a fault in one of the two.
static void raise_library_error(State* state, const char* call, size_t code) {
    PyErr_Format(state->Error, "%s: %s", call, tenvik_error_name(code));
}

// The StreamEnd member for a verdict of the library.
static PyObject* stream_end_object(State* state, tenvik_stream_end end) {
    return PyObject_CallFunction(state->StreamEnd, "i", (int)end);
}

// A StreamError for an input that was not one whole stream, with the
// verdict in its `end` attribute.  The two texts are the two ways in which
// the command line's restore fails, worded for a caller of bytes; the
// command line's own words are in src/app/messages.hpp, and what each
// verdict means is said once, in src/codec/stream_end.hpp.
static PyObject* make_stream_error(State* state, tenvik_stream_end end) {
    const char* text =
        end == TENVIK_STREAM_PAST_END
            ? "the compressed data is truncated or damaged: decoding ran past its end"
            : "other bytes follow the compressed stream: the input is not one whole stream";
    PyObject* end_object = stream_end_object(state, end);
    if (end_object == NULL) return NULL;
    PyObject* error = PyObject_CallFunction(state->StreamError, "s", text);
    if (error != NULL && PyObject_SetAttrString(error, "end", end_object) < 0) Py_CLEAR(error);
    Py_DECREF(end_object);
    return error;
}

static void raise_stream_error(State* state, tenvik_stream_end end) {
    PyObject* error = make_stream_error(state, end);
    if (error == NULL) return;
    PyErr_SetObject(state->StreamError, error);
    Py_DECREF(error);
}

// For TenvikFile, which raises the same error from a read.
static PyObject* module_stream_error(PyObject* module, PyObject* arg) {
    int end = (int)PyLong_AsLong(arg);
    if (end == -1 && PyErr_Occurred()) return NULL;
    if (end != TENVIK_STREAM_PAST_END && end != TENVIK_STREAM_BEFORE_END) {
        PyErr_SetString(PyExc_ValueError, "not the verdict of a broken stream");
        return NULL;
    }
    return make_stream_error(module_state(module), (tenvik_stream_end)end);
}

static void raise_limit_error(State* state, Py_ssize_t max_length) {
    PyErr_Format(state->LimitError, "the data restores to more than max_length (%zd) bytes", max_length);
}

// ---- Coder states, aligned as the library asks ------------------------------

#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define ENCODER_ALIGNMENT MAX(TENVIK_ENCODER_ALIGNMENT, alignof(tenvik_encoder))
#define DECODER_ALIGNMENT MAX(TENVIK_DECODER_ALIGNMENT, alignof(tenvik_decoder))

// Memory for a state of `size` bytes aligned to `alignment` (a power of
// two); *block is what to free.  Raw memory, so that it can be used without
// the interpreter's lock.
static void* aligned_state(size_t size, size_t alignment, void** block) {
    *block = PyMem_RawMalloc(size + alignment - 1);
    if (*block == NULL) {
        PyErr_NoMemory();
        return NULL;
    }
    return (void*)(((uintptr_t)*block + alignment - 1) & ~(uintptr_t)(alignment - 1));
}

static int init_encoder(State* state, tenvik_encoder* encoder) {
    size_t code = tenvik_encoder_init(encoder);
    if (tenvik_is_error(code)) {
        raise_library_error(state, "tenvik_encoder_init", code);
        return -1;
    }
    return 0;
}

static int init_decoder(State* state, tenvik_decoder* decoder) {
    size_t code = tenvik_decoder_init(decoder);
    if (tenvik_is_error(code)) {
        raise_library_error(state, "tenvik_decoder_init", code);
        return -1;
    }
    return 0;
}

// ---- Output that grows ------------------------------------------------------

// A bytes object filled by the coder and grown between its calls, with the
// interpreter's lock held, up to `limit` bytes; shrunk to what was written at
// the end.
typedef struct {
    PyObject* bytes;
    Py_ssize_t used;
    Py_ssize_t limit;
} Output;

static int output_open(Output* out, Py_ssize_t first, Py_ssize_t limit) {
    out->used = 0;
    out->limit = limit;
    out->bytes = PyBytes_FromStringAndSize(NULL, first < limit ? first : limit);
    return out->bytes == NULL ? -1 : 0;
}

static Py_ssize_t output_size(const Output* out) { return PyBytes_GET_SIZE(out->bytes); }

// Grows by half (at least 32 KiB), never past the limit.  The caller checks
// that the output is below its limit.
static int output_grow(Output* out) {
    Py_ssize_t size = output_size(out);
    Py_ssize_t step = size / 2 > 32768 ? size / 2 : 32768;
    Py_ssize_t grown = size > out->limit - step ? out->limit : size + step;
    return _PyBytes_Resize(&out->bytes, grown);
}

static PyObject* output_close(Output* out) {
    if (out->used != output_size(out) && _PyBytes_Resize(&out->bytes, out->used) < 0) return NULL;
    PyObject* bytes = out->bytes;
    out->bytes = NULL;
    return bytes;
}

static void output_drop(Output* out) { Py_CLEAR(out->bytes); }

// ---- Coding loops, shared by the one-shot calls and the objects -------------

// Compresses all of `input` into `out`, and the end of the data too when
// `end` is set.  The interpreter's lock is let go around each call of the
// library and taken back to grow the output.
static int encode_into(State* state, tenvik_encoder* encoder, tenvik_in_buffer* input, Output* out,
                       int end) {
    // Once the end is being coded, only tenvik_encode_end() may follow: the
    // library refuses more data after it.
    int ending = 0;
    for (;;) {
        tenvik_out_buffer room = {PyBytes_AS_STRING(out->bytes), (size_t)output_size(out),
                                  (size_t)out->used};
        size_t code = 0, waiting = 0;
        Py_BEGIN_ALLOW_THREADS
        if (!ending) code = tenvik_encode(encoder, &room, input);
        if (!tenvik_is_error(code) && end && input->pos == input->size) {
            ending = 1;
            waiting = tenvik_encode_end(encoder, &room);
        }
        Py_END_ALLOW_THREADS
        out->used = (Py_ssize_t)room.pos;
        if (tenvik_is_error(code)) {
            raise_library_error(state, "tenvik_encode", code);
            return -1;
        }
        if (tenvik_is_error(waiting)) {
            raise_library_error(state, "tenvik_encode_end", waiting);
            return -1;
        }
        if (input->pos == input->size && (!end || waiting == 0)) return 0;
        if (output_grow(out) < 0) return -1;
    }
}

// Restores from `input` into `out` until the end of the data, the end of
// the input (when `ended` is not set, the decoder then waits for more) or
// the output's limit.  Sets *finished once the end of the data is decoded.
static int decode_into(State* state, tenvik_decoder* decoder, tenvik_in_buffer* input, Output* out,
                       int ended, int* finished) {
    *finished = 0;
    for (;;) {
        if (out->used == output_size(out)) {
            if (output_size(out) >= out->limit) return 0;  // the limit, not the end
            if (output_grow(out) < 0) return -1;
        }
        tenvik_out_buffer room = {PyBytes_AS_STRING(out->bytes), (size_t)output_size(out),
                                  (size_t)out->used};
        size_t code;
        Py_BEGIN_ALLOW_THREADS
        code = tenvik_decode(decoder, &room, input, ended);
        Py_END_ALLOW_THREADS
        out->used = (Py_ssize_t)room.pos;
        if (tenvik_is_error(code)) {
            raise_library_error(state, "tenvik_decode", code);
            return -1;
        }
        if (code == 0) {
            *finished = 1;
            return 0;
        }
        // Room left over: the decoder has used up its input and waits.
        if (room.pos < room.size) return 0;
    }
}

// Reads max_length as the standard library's decompressors do: negative for
// no limit.
static Py_ssize_t limit_of(Py_ssize_t max_length) {
    return max_length < 0 ? PY_SSIZE_T_MAX : max_length;
}

// A first guess of the output's size from the input's: compressed data is
// rarely longer than its input, and restored data is usually under twice
// its compressed size; output_grow() takes care of the rest.
static Py_ssize_t compressed_guess(Py_ssize_t n) {
    return n > (PY_SSIZE_T_MAX - 64) / 2 ? n : n + n / 64 + 64;
}

static Py_ssize_t restored_guess(Py_ssize_t n) {
    return n > (PY_SSIZE_T_MAX - 65536) / 2 ? n : 2 * n + 65536;
}

// ---- One-shot ---------------------------------------------------------------

PyDoc_STRVAR(compress_doc,
"compress(data, /)\n--\n\n"
"Compress a bytes-like object; return the compressed stream as bytes.\n\n"
"The bytes are exactly what `tenvik c` writes for a file holding data.");

static PyObject* module_compress(PyObject* module, PyObject* arg) {
    State* state = module_state(module);
    Py_buffer data;
    if (PyObject_GetBuffer(arg, &data, PyBUF_SIMPLE) < 0) return NULL;
    PyObject* result = NULL;
    void* block;
    tenvik_encoder* encoder = aligned_state(sizeof *encoder, ENCODER_ALIGNMENT, &block);
    Output out = {NULL, 0, 0};
    if (encoder == NULL || init_encoder(state, encoder) < 0) goto done;
    if (output_open(&out, compressed_guess(data.len), PY_SSIZE_T_MAX) < 0) goto done;
    tenvik_in_buffer input = {data.buf, (size_t)data.len, 0};
    if (encode_into(state, encoder, &input, &out, 1) == 0) result = output_close(&out);
done:
    output_drop(&out);
    PyMem_RawFree(block);
    PyBuffer_Release(&data);
    return result;
}

// Restores `data` whole; the verdict goes to *end.  Raises LimitError when
// the data restores to more than max_length bytes.
static PyObject* decompress_whole(State* state, PyObject* arg, Py_ssize_t max_length,
                                  tenvik_stream_end* end) {
    Py_buffer data;
    if (PyObject_GetBuffer(arg, &data, PyBUF_SIMPLE) < 0) return NULL;
    PyObject* result = NULL;
    void* block;
    tenvik_decoder* decoder = aligned_state(sizeof *decoder, DECODER_ALIGNMENT, &block);
    Output out = {NULL, 0, 0};
    int finished;
    if (decoder == NULL || init_decoder(state, decoder) < 0) goto done;
    if (output_open(&out, restored_guess(data.len), limit_of(max_length)) < 0) goto done;
    tenvik_in_buffer input = {data.buf, (size_t)data.len, 0};
    if (decode_into(state, decoder, &input, &out, 1, &finished) < 0) goto done;
    if (!finished) {
        // The output is at its limit.  With no room the decoder decodes one
        // byte ahead: either the data ends right here, or it is longer.
        tenvik_out_buffer none = {PyBytes_AS_STRING(out.bytes), (size_t)out.used,
                                  (size_t)out.used};
        size_t code = tenvik_decode(decoder, &none, &input, 1);
        if (tenvik_is_error(code)) {
            raise_library_error(state, "tenvik_decode", code);
            goto done;
        }
        if (code != 0) {
            raise_limit_error(state, max_length);
            goto done;
        }
    }
    *end = tenvik_decoder_stream_end(decoder);
    result = output_close(&out);
done:
    output_drop(&out);
    PyMem_RawFree(block);
    PyBuffer_Release(&data);
    return result;
}

static int parse_decompress_args(PyObject* args, PyObject* kwargs, const char* format,
                                 PyObject** data, Py_ssize_t* max_length) {
    static char* keywords[] = {"data", "max_length", NULL};
    *max_length = -1;
    return PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, data, max_length);
}

PyDoc_STRVAR(decompress_doc,
"decompress(data, /, max_length=-1)\n--\n\n"
"Restore the bytes compressed in a bytes-like object and return them.\n\n"
"data must be exactly one whole compressed stream.  The format has no\n"
"checksum, but decoding a whole stream reads exactly three positions past\n"
"its end, so an input that was cut short or damaged (decoding ran past its\n"
"end), or that has other bytes after its stream, raises StreamError, whose\n"
"`end` attribute says which.  decompress_with_end() returns the bytes and\n"
"the verdict instead, for salvage.\n\n"
"Any bytes decode to something, and a short input can restore to a great\n"
"deal (1 MB of FF bytes to 81 MB): with max_length not negative, data that\n"
"restores to more than max_length bytes raises LimitError, having used no\n"
"more memory than that.");

static PyObject* module_decompress(PyObject* module, PyObject* args, PyObject* kwargs) {
    State* state = module_state(module);
    PyObject* data;
    Py_ssize_t max_length;
    if (!parse_decompress_args(args, kwargs, "O|n:decompress", &data, &max_length)) return NULL;
    tenvik_stream_end end = TENVIK_STREAM_UNFINISHED;
    PyObject* result = decompress_whole(state, data, max_length, &end);
    if (result != NULL && end != TENVIK_STREAM_WHOLE) {
        Py_DECREF(result);
        raise_stream_error(state, end);
        return NULL;
    }
    return result;
}

PyDoc_STRVAR(decompress_with_end_doc,
"decompress_with_end(data, /, max_length=-1)\n--\n\n"
"Restore data as decompress() does, but return (restored, end) instead of\n"
"raising StreamError: the bytes restored and the StreamEnd verdict, WHOLE,\n"
"PAST_END (cut short or damaged; the bytes are likely wrong from about the\n"
"cut on) or BEFORE_END (other bytes follow the stream; they may have\n"
"changed its last restored bytes).  LimitError is raised as by decompress().");

static PyObject* module_decompress_with_end(PyObject* module, PyObject* args, PyObject* kwargs) {
    State* state = module_state(module);
    PyObject* data;
    Py_ssize_t max_length;
    if (!parse_decompress_args(args, kwargs, "O|n:decompress_with_end", &data, &max_length))
        return NULL;
    tenvik_stream_end end = TENVIK_STREAM_UNFINISHED;
    PyObject* restored = decompress_whole(state, data, max_length, &end);
    if (restored == NULL) return NULL;
    PyObject* end_object = stream_end_object(state, end);
    if (end_object == NULL) {
        Py_DECREF(restored);
        return NULL;
    }
    return Py_BuildValue("(NN)", restored, end_object);
}

// ---- The objects' locks -----------------------------------------------------

// Takes an object's lock; a thread that has to wait lets go of the
// interpreter's lock meanwhile, so that the holder can finish.
#define ACQUIRE_LOCK(object)                               \
    do {                                                   \
        if (!PyThread_acquire_lock((object)->lock, 0)) {   \
            Py_BEGIN_ALLOW_THREADS                         \
            PyThread_acquire_lock((object)->lock, 1);      \
            Py_END_ALLOW_THREADS                           \
        }                                                  \
    } while (0)
#define RELEASE_LOCK(object) PyThread_release_lock((object)->lock)

// The objects take no arguments.
static int no_arguments(const char* type, PyObject* args, PyObject* kwargs) {
    if (PyTuple_GET_SIZE(args) == 0 && (kwargs == NULL || PyDict_GET_SIZE(kwargs) == 0)) return 1;
    PyErr_Format(PyExc_TypeError, "%s() takes no arguments", type);
    return 0;
}

// ---- Compressor -------------------------------------------------------------

typedef struct {
    PyObject_HEAD
    State* state;
    tenvik_encoder* encoder;
    void* block;
    PyThread_type_lock lock;
    int flushed;
} Compressor;

static PyObject* Compressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    if (!no_arguments("Compressor", args, kwargs)) return NULL;
    State* state = type_state(type);
    if (state == NULL) return NULL;
    Compressor* self = (Compressor*)type->tp_alloc(type, 0);
    if (self == NULL) return NULL;
    self->state = state;
    self->lock = PyThread_allocate_lock();
    if (self->lock == NULL) {
        Py_DECREF(self);
        PyErr_SetString(PyExc_MemoryError, "cannot allocate a lock");
        return NULL;
    }
    self->encoder = aligned_state(sizeof *self->encoder, ENCODER_ALIGNMENT, &self->block);
    if (self->encoder == NULL || init_encoder(state, self->encoder) < 0) {
        Py_DECREF(self);
        return NULL;
    }
    return (PyObject*)self;
}

// A heap type's objects hold a reference to it, given back last.
static void Compressor_dealloc(Compressor* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyMem_RawFree(self->block);
    if (self->lock != NULL) PyThread_free_lock(self->lock);
    type->tp_free((PyObject*)self);
    Py_DECREF(type);
}

static PyObject* Compressor_run(Compressor* self, Py_buffer* data, int end) {
    PyObject* result = NULL;
    Output out = {NULL, 0, 0};
    ACQUIRE_LOCK(self);
    if (self->flushed) {
        PyErr_SetString(PyExc_ValueError,
                        end ? "Repeated call to flush()" : "Compressor has been flushed");
        goto done;
    }
    if (output_open(&out, compressed_guess(data != NULL ? data->len : 0), PY_SSIZE_T_MAX) < 0)
        goto done;
    tenvik_in_buffer input = {data != NULL ? data->buf : NULL,
                              data != NULL ? (size_t)data->len : 0, 0};
    if (encode_into(self->state, self->encoder, &input, &out, end) < 0) goto done;
    if (end) self->flushed = 1;
    result = output_close(&out);
done:
    RELEASE_LOCK(self);
    output_drop(&out);
    return result;
}

PyDoc_STRVAR(Compressor_compress_doc,
"compress($self, data, /)\n--\n\n"
"Compress data and return what of the stream is ready (often b'').\n\n"
"The coder keeps a few bytes until it knows them; join the results of\n"
"every call and of flush() to get the whole stream.");

static PyObject* Compressor_compress(Compressor* self, PyObject* arg) {
    Py_buffer data;
    if (PyObject_GetBuffer(arg, &data, PyBUF_SIMPLE) < 0) return NULL;
    PyObject* result = Compressor_run(self, &data, 0);
    PyBuffer_Release(&data);
    return result;
}

PyDoc_STRVAR(Compressor_flush_doc,
"flush($self, /)\n--\n\n"
"End the data and return the rest of the stream, its closing byte included.\n\n"
"The compressor cannot be used after that: compress() and flush() raise\n"
"ValueError.");

static PyObject* Compressor_flush(Compressor* self, PyObject* unused) {
    (void)unused;
    return Compressor_run(self, NULL, 1);
}

static PyMethodDef Compressor_methods[] = {
    {"compress", (PyCFunction)Compressor_compress, METH_O, Compressor_compress_doc},
    {"flush", (PyCFunction)Compressor_flush, METH_NOARGS, Compressor_flush_doc},
    {NULL, NULL, 0, NULL}};

PyDoc_STRVAR(Compressor_doc,
"Compressor()\n--\n\n"
"Compress data incrementally, in the manner of bz2.BZ2Compressor.\n\n"
"Give it the data in pieces of any size with compress(), then call flush()\n"
"once.  The joined results are exactly the bytes of compress() on all the\n"
"data at once, however it was cut.  One object may be shared by threads:\n"
"they take turns.");

// Slots and module slots hold functions as void*, as the interpreter's
// interface has it; ISO C does not define the conversion, which every
// platform that Python runs on does, so the pedantic warning is quieted
// here alone.
#if defined(__GNUC__)
#define FUNCTION_SLOT(function) (__extension__(void*)(function))
#else
#define FUNCTION_SLOT(function) ((void*)(function))
#endif

// Immutable where the interpreter can say so (3.10 on), as the standard
// library's types are.
#if defined(Py_TPFLAGS_IMMUTABLETYPE)
#define TYPE_FLAGS (Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE)
#else
#define TYPE_FLAGS (Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE)
#endif

static PyType_Slot Compressor_slots[] = {
    {Py_tp_dealloc, FUNCTION_SLOT(Compressor_dealloc)},
    {Py_tp_doc, (void*)Compressor_doc},
    {Py_tp_methods, Compressor_methods},
    {Py_tp_new, FUNCTION_SLOT(Compressor_new)},
    {0, NULL}};

static PyType_Spec Compressor_spec = {
    .name = "tenvik.Compressor",
    .basicsize = sizeof(Compressor),
    .flags = TYPE_FLAGS,
    .slots = Compressor_slots,
};

// ---- Decompressor -----------------------------------------------------------

// How many of the last bytes that the decoder took are kept, so that those
// it took but did not need can be given back in unused_data.  The decoder
// holds far fewer than this (under a hundred) at any time.
#define KEPT_TAIL 256

typedef struct {
    PyObject_HEAD
    State* state;
    tenvik_decoder* decoder;
    void* block;
    PyThread_type_lock lock;
    // Input given but not yet taken by the decoder: pending[start, size).
    char* pending;
    size_t pending_start, pending_size, pending_capacity;
    // The last bytes taken by the decoder, and how many it took in all.
    unsigned char tail[KEPT_TAIL];
    size_t tail_size;
    uint64_t taken;
    int input_ended;  // flush() has been called: no more input
    int eof;
    int needs_input;
    PyObject* unused_data;
} Decompressor;

static PyObject* Decompressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    if (!no_arguments("Decompressor", args, kwargs)) return NULL;
    State* state = type_state(type);
    if (state == NULL) return NULL;
    Decompressor* self = (Decompressor*)type->tp_alloc(type, 0);
    if (self == NULL) return NULL;
    self->state = state;
    self->needs_input = 1;
    self->unused_data = PyBytes_FromStringAndSize(NULL, 0);
    self->lock = PyThread_allocate_lock();
    if (self->unused_data == NULL || self->lock == NULL) {
        Py_DECREF(self);
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_MemoryError, "cannot allocate a lock");
        return NULL;
    }
    self->decoder = aligned_state(sizeof *self->decoder, DECODER_ALIGNMENT, &self->block);
    if (self->decoder == NULL || init_decoder(state, self->decoder) < 0) {
        Py_DECREF(self);
        return NULL;
    }
    return (PyObject*)self;
}

static void Decompressor_dealloc(Decompressor* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyMem_RawFree(self->block);
    PyMem_RawFree(self->pending);
    Py_XDECREF(self->unused_data);
    if (self->lock != NULL) PyThread_free_lock(self->lock);
    type->tp_free((PyObject*)self);
    Py_DECREF(type);
}

// Appends n bytes to the pending input, first moving what is left of it to
// the front.
static int pending_append(Decompressor* self, const char* bytes, size_t n) {
    size_t left = self->pending_size - self->pending_start;
    if (self->pending_start != 0) {
        memmove(self->pending, self->pending + self->pending_start, left);
        self->pending_start = 0;
        self->pending_size = left;
    }
    if (n > self->pending_capacity - left) {
        if (n > SIZE_MAX / 2 - left) {
            PyErr_NoMemory();
            return -1;
        }
        size_t capacity = 2 * (left + n);
        char* grown = PyMem_RawRealloc(self->pending, capacity);
        if (grown == NULL) {
            PyErr_NoMemory();
            return -1;
        }
        self->pending = grown;
        self->pending_capacity = capacity;
    }
    if (n != 0) memcpy(self->pending + left, bytes, n);
    self->pending_size = left + n;
    return 0;
}

// Records the bytes that the decoder took, for unused_data.
static void remember_taken(Decompressor* self, const unsigned char* bytes, size_t n) {
    if (n == 0) return;  // `bytes` may be a null pointer then
    self->taken += n;
    if (n >= KEPT_TAIL) {
        memcpy(self->tail, bytes + n - KEPT_TAIL, KEPT_TAIL);
        self->tail_size = KEPT_TAIL;
        return;
    }
    size_t keep = self->tail_size + n > KEPT_TAIL ? KEPT_TAIL - n : self->tail_size;
    memmove(self->tail, self->tail + self->tail_size - keep, keep);
    memcpy(self->tail + keep, bytes, n);
    self->tail_size = keep + n;
}

// At the end of the data: the input after what decoding used, that is the
// bytes taken but not needed and the input not taken at all.
static int set_unused_data(Decompressor* self) {
    uint64_t used = tenvik_decoder_stream_bytes_used(self->decoder);
    uint64_t extra = self->taken > used ? self->taken - used : 0;
    size_t from_tail = extra < self->tail_size ? (size_t)extra : self->tail_size;
    size_t left = self->pending_size - self->pending_start;
    PyObject* unused = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)(from_tail + left));
    if (unused == NULL) return -1;
    memcpy(PyBytes_AS_STRING(unused), self->tail + self->tail_size - from_tail, from_tail);
    if (left != 0)
        memcpy(PyBytes_AS_STRING(unused) + from_tail, self->pending + self->pending_start, left);
    Py_SETREF(self->unused_data, unused);
    self->pending_start = self->pending_size = 0;
    return 0;
}

// decompress() with data (NULL for none) and flush() with `end` set.
static PyObject* Decompressor_run(Decompressor* self, Py_buffer* data, Py_ssize_t max_length,
                                  int end) {
    PyObject* result = NULL;
    Output out = {NULL, 0, 0};
    size_t given = data != NULL ? (size_t)data->len : 0;
    ACQUIRE_LOCK(self);
    if (self->eof) {
        if (end) {
            result = PyBytes_FromStringAndSize(NULL, 0);
        } else {
            PyErr_SetString(PyExc_EOFError, "End of stream already reached");
        }
        goto done;
    }
    if (self->input_ended && given != 0) {
        PyErr_SetString(PyExc_ValueError, "decompress() after flush(): the input has ended");
        goto done;
    }
    if (end) self->input_ended = 1;

    // The input: the caller's bytes straight, or after those still pending.
    tenvik_in_buffer input;
    int from_pending = self->pending_size != self->pending_start;
    if (from_pending) {
        if (pending_append(self, given != 0 ? data->buf : NULL, given) < 0) goto done;
        input.src = self->pending + self->pending_start;
        input.size = self->pending_size - self->pending_start;
    } else {
        input.src = given != 0 ? data->buf : NULL;
        input.size = given;
    }
    input.pos = 0;

    Py_ssize_t limit = limit_of(max_length);
    if (output_open(&out, restored_guess((Py_ssize_t)input.size), limit) < 0) goto done;
    int finished = 0;
    int failed =
        decode_into(self->state, self->decoder, &input, &out, self->input_ended, &finished) < 0;
    remember_taken(self, (const unsigned char*)input.src, input.pos);
    if (from_pending) {
        self->pending_start += input.pos;
    } else if (input.pos < input.size &&
               pending_append(self, (const char*)input.src + input.pos, input.size - input.pos) < 0) {
        failed = 1;
    }
    if (failed) goto done;

    if (finished) {
        self->eof = 1;
        self->needs_input = 0;
        if (set_unused_data(self) < 0) goto done;
    } else {
        // More output may come without more input when the limit stopped
        // the decoder, when input is still pending, or once the input has
        // ended.
        self->needs_input = !self->input_ended && self->pending_size == self->pending_start &&
                            out.used < limit;
    }
    result = output_close(&out);
done:
    RELEASE_LOCK(self);
    output_drop(&out);
    return result;
}

PyDoc_STRVAR(Decompressor_decompress_doc,
"decompress($self, /, data, max_length=-1)\n--\n\n"
"Take more compressed data and return the bytes restored so far.\n\n"
"With max_length not negative, at most that many bytes are returned and\n"
"the rest of the input is kept for the next call (needs_input is then\n"
"False, and data may be b'').  The decoder cannot see the end of the data\n"
"by itself: call flush() when the input has ended.  EOFError once eof is\n"
"True.");

static PyObject* Decompressor_decompress(Decompressor* self, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {"data", "max_length", NULL};
    Py_buffer data;
    Py_ssize_t max_length = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|n:decompress", keywords, &data,
                                     &max_length))
        return NULL;
    PyObject* result = Decompressor_run(self, &data, max_length, 0);
    PyBuffer_Release(&data);
    return result;
}

PyDoc_STRVAR(Decompressor_flush_doc,
"flush($self, /, max_length=-1)\n--\n\n"
"Say that the input has ended, and return the bytes restored from there.\n\n"
"Past the end of its input the decoder reads zeros, as the format says;\n"
"only then can it finish a stream whose last bytes it has.  With\n"
"max_length, call flush() (or decompress(b'')) again until eof is True.\n"
"decompress() with more data raises ValueError afterwards.");

static PyObject* Decompressor_flush(Decompressor* self, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {"max_length", NULL};
    Py_ssize_t max_length = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|n:flush", keywords, &max_length))
        return NULL;
    return Decompressor_run(self, NULL, max_length, 1);
}

static PyObject* Decompressor_get_eof(Decompressor* self, void* closure) {
    (void)closure;
    return PyBool_FromLong(self->eof);
}

static PyObject* Decompressor_get_needs_input(Decompressor* self, void* closure) {
    (void)closure;
    return PyBool_FromLong(self->needs_input);
}

static PyObject* Decompressor_get_unused_data(Decompressor* self, void* closure) {
    (void)closure;
    ACQUIRE_LOCK(self);
    PyObject* unused = self->unused_data;
    Py_INCREF(unused);
    RELEASE_LOCK(self);
    return unused;
}

static PyObject* Decompressor_get_stream_end(Decompressor* self, void* closure) {
    (void)closure;
    ACQUIRE_LOCK(self);
    tenvik_stream_end end = tenvik_decoder_stream_end(self->decoder);
    RELEASE_LOCK(self);
    return stream_end_object(self->state, end);
}

static PyMethodDef Decompressor_methods[] = {
    {"decompress", (PyCFunction)(void (*)(void))Decompressor_decompress,
     METH_VARARGS | METH_KEYWORDS, Decompressor_decompress_doc},
    {"flush", (PyCFunction)(void (*)(void))Decompressor_flush, METH_VARARGS | METH_KEYWORDS,
     Decompressor_flush_doc},
    {NULL, NULL, 0, NULL}};

static PyGetSetDef Decompressor_getset[] = {
    {"eof", (getter)Decompressor_get_eof, NULL,
     "True once the end of the data has been decoded and every byte returned.", NULL},
    {"needs_input", (getter)Decompressor_get_needs_input, NULL,
     "False while decompress() can return more bytes without more input.", NULL},
    {"unused_data", (getter)Decompressor_get_unused_data, NULL,
     "At eof, the input after the bytes that decoding used; b'' before.\n\n"
     "The format does not mark where a stream ends: decoding reads three\n"
     "bytes past its end, and bytes that follow a stream can change its last\n"
     "restored bytes or make decoding run on into them.  So a stream cannot\n"
     "be told from what follows it; a container must store each stream's\n"
     "length.",
     NULL},
    {"stream_end", (getter)Decompressor_get_stream_end, NULL,
     "The verdict on the input, a StreamEnd: UNFINISHED until eof, then WHOLE,\n"
     "PAST_END or BEFORE_END.",
     NULL},
    {NULL, NULL, NULL, NULL, NULL}};

PyDoc_STRVAR(Decompressor_doc,
"Decompressor()\n--\n\n"
"Restore data incrementally, in the manner of bz2.BZ2Decompressor.\n\n"
"Give it the compressed data in pieces of any size with decompress(), then\n"
"call flush() to say that the input has ended: the format stores no length,\n"
"so the decoder cannot finish before it knows.  stream_end then says\n"
"whether the input was one whole stream; this object does not raise\n"
"StreamError, the caller decides.  One object may be shared by threads:\n"
"they take turns.");

static PyType_Slot Decompressor_slots[] = {
    {Py_tp_dealloc, FUNCTION_SLOT(Decompressor_dealloc)},
    {Py_tp_doc, (void*)Decompressor_doc},
    {Py_tp_methods, Decompressor_methods},
    {Py_tp_getset, Decompressor_getset},
    {Py_tp_new, FUNCTION_SLOT(Decompressor_new)},
    {0, NULL}};

static PyType_Spec Decompressor_spec = {
    .name = "tenvik.Decompressor",
    .basicsize = sizeof(Decompressor),
    .flags = TYPE_FLAGS,
    .slots = Decompressor_slots,
};

// ---- The module -------------------------------------------------------------

static PyMethodDef module_methods[] = {
    {"compress", module_compress, METH_O, compress_doc},
    {"decompress", (PyCFunction)(void (*)(void))module_decompress, METH_VARARGS | METH_KEYWORDS,
     decompress_doc},
    {"decompress_with_end", (PyCFunction)(void (*)(void))module_decompress_with_end,
     METH_VARARGS | METH_KEYWORDS, decompress_with_end_doc},
    {"_stream_error", module_stream_error, METH_O, "The StreamError for a verdict (TenvikFile's)."},
    {NULL, NULL, 0, NULL}};

// tenvik.StreamEnd: the library's tenvik_stream_end as an enum.IntEnum.
static PyObject* make_stream_end(void) {
    PyObject* enum_module = PyImport_ImportModule("enum");
    if (enum_module == NULL) return NULL;
    PyObject* int_enum = PyObject_GetAttrString(enum_module, "IntEnum");
    Py_DECREF(enum_module);
    if (int_enum == NULL) return NULL;
    PyObject* args = Py_BuildValue(
        "(s[(si)(si)(si)(si)])", "StreamEnd", "WHOLE", (int)TENVIK_STREAM_WHOLE, "PAST_END",
        (int)TENVIK_STREAM_PAST_END, "BEFORE_END", (int)TENVIK_STREAM_BEFORE_END, "UNFINISHED",
        (int)TENVIK_STREAM_UNFINISHED);
    PyObject* kwargs = Py_BuildValue("{ss}", "module", "tenvik");
    PyObject* type = NULL;
    if (args != NULL && kwargs != NULL) type = PyObject_Call(int_enum, args, kwargs);
    Py_XDECREF(args);
    Py_XDECREF(kwargs);
    Py_DECREF(int_enum);
    PyObject* doc = PyUnicode_FromString(
                "How the input of a decoder ended.\n\n"
                "WHOLE: exactly one stream.  PAST_END: decoding ran past the end of the\n"
                "input, which was cut short or damaged.  BEFORE_END: the stream ended\n"
                "before the input did; other bytes follow it.  UNFINISHED: the decoder\n"
                "has not finished.  This checks the stream's length, not its content:\n"
                "a damaged stream can still come out whole.");
    if (type != NULL && (doc == NULL || PyObject_SetAttrString(type, "__doc__", doc) < 0))
        Py_CLEAR(type);
    Py_XDECREF(doc);
    return type;
}

// Adds `object`, a new reference or NULL (a failure already raised), to the
// module, which takes it: on failure too, so that nothing leaks.
static int add_new_object(PyObject* module, const char* name, PyObject* object) {
    if (object == NULL) return -1;
    if (PyModule_AddObject(module, name, object) < 0) {
        Py_DECREF(object);
        return -1;
    }
    return 0;
}

// Adds one of the state's objects to the module, which takes a reference of
// its own.
static int add_state_object(PyObject* module, const char* name, PyObject* object) {
    if (object == NULL) return -1;
    Py_INCREF(object);
    return add_new_object(module, name, object);
}

// Python 3.9 makes a type from a spec with its doc cut after the signature
// that heads it ("Compressor()\n--\n\n"), which __text_signature__ reads, so
// that inspect.signature() and help() find none.  The type gets the whole
// doc back, as Python 3.10 on keeps it; __doc__, set when the type was made,
// stays without the signature.  The type frees its doc with PyObject_Free.
static int keep_text_signature(PyTypeObject* type, const char* doc) {
#if PY_VERSION_HEX < 0x030A0000
    size_t size = strlen(doc) + 1;
    char* copy = PyObject_Malloc(size);
    if (copy == NULL) {
        PyErr_NoMemory();
        return -1;
    }
    memcpy(copy, doc, size);
    PyObject_Free((void*)type->tp_doc);
    type->tp_doc = copy;
    PyType_Modified(type);
#else
    (void)type;
    (void)doc;
#endif
    return 0;
}

// Fills the state of a new module and adds its names.  On failure the
// import fails and the module, with what the state holds so far, is freed.
static int module_exec(PyObject* module) {
    State* state = module_state(module);
    state->Error = PyErr_NewExceptionWithDoc(
        "tenvik.Error", "The base of tenvik's own errors; a ValueError.", PyExc_ValueError, NULL);
    if (add_state_object(module, "Error", state->Error) < 0) return -1;
    state->StreamError = PyErr_NewExceptionWithDoc(
        "tenvik.StreamError",
        "The input was not exactly one whole compressed stream.\n\n"
        "`end` is the StreamEnd verdict: PAST_END (truncated or damaged) or\n"
        "BEFORE_END (other bytes follow the stream).",
        state->Error, NULL);
    if (add_state_object(module, "StreamError", state->StreamError) < 0) return -1;
    state->LimitError = PyErr_NewExceptionWithDoc(
        "tenvik.LimitError", "The data restores to more than max_length bytes.", state->Error, NULL);
    if (add_state_object(module, "LimitError", state->LimitError) < 0) return -1;
    state->StreamEnd = make_stream_end();
    if (add_state_object(module, "StreamEnd", state->StreamEnd) < 0) return -1;

    state->Compressor = (PyTypeObject*)PyType_FromModuleAndSpec(module, &Compressor_spec, NULL);
    if (state->Compressor == NULL || keep_text_signature(state->Compressor, Compressor_doc) < 0 ||
        PyModule_AddType(module, state->Compressor) < 0)
        return -1;
    state->Decompressor = (PyTypeObject*)PyType_FromModuleAndSpec(module, &Decompressor_spec, NULL);
    if (state->Decompressor == NULL || keep_text_signature(state->Decompressor, Decompressor_doc) < 0 ||
        PyModule_AddType(module, state->Decompressor) < 0)
        return -1;

    unsigned n = tenvik_version_number();
    return add_new_object(module, "__version__",
                          PyUnicode_FromFormat("%u.%u.%u", n / 10000, n / 100 % 100, n % 100));
}

static int module_traverse(PyObject* module, visitproc visit, void* arg) {
    State* state = module_state(module);
    Py_VISIT(state->Error);
    Py_VISIT(state->StreamError);
    Py_VISIT(state->LimitError);
    Py_VISIT(state->StreamEnd);
    Py_VISIT(state->Compressor);
    Py_VISIT(state->Decompressor);
    return 0;
}

static int module_clear(PyObject* module) {
    State* state = module_state(module);
    Py_CLEAR(state->Error);
    Py_CLEAR(state->StreamError);
    Py_CLEAR(state->LimitError);
    Py_CLEAR(state->StreamEnd);
    Py_CLEAR(state->Compressor);
    Py_CLEAR(state->Decompressor);
    return 0;
}

static void module_free(void* module) { module_clear((PyObject*)module); }

// Nothing is shared between the module's instances, and the library keeps
// no state of its own: each interpreter, with its own lock or not, may
// import it.
static PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, FUNCTION_SLOT(module_exec)},
#if defined(Py_mod_multiple_interpreters)
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, NULL}};

static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    .m_name = "tenvik._tenvik",
    .m_doc = "The compiled part of tenvik: one-shot calls, Compressor, Decompressor.",
    .m_size = sizeof(State),
    .m_methods = module_methods,
    .m_slots = module_slots,
    .m_traverse = module_traverse,
    .m_clear = module_clear,
    .m_free = module_free,
};

PyMODINIT_FUNC PyInit__tenvik(void) { return PyModuleDef_Init(&module_def); }
