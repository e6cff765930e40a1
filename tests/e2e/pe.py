"""Windows images for the tests, without any tool of the toolchain: builds small ones that import,
export and forward what a test asks (and broken ones, for the reader's tests and the fuzzer),
and reads what a test needs out of a built one (its width, its subsystem, a resource)."""
import struct
from pathlib import Path

RT_MANIFEST = 24
CREATEPROCESS_MANIFEST_ID = 1


def _directory_entries(image, offset):
    """(id, offset of what it points to, is a directory) for each id entry of a resource
    directory; named entries come first and are skipped."""
    named, ids = struct.unpack_from("<HH", image, offset + 12)
    for n in range(named, named + ids):
        ident, target = struct.unpack_from("<II", image, offset + 16 + 8 * n)
        yield ident, target & 0x7FFFFFFF, bool(target & 0x80000000)


def _layout(image):
    """The file offset of the optional header, the count and offset of the section table, and
    whether the image is PE32+."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe : pe + 4] == b"PE\0\0"
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    wide = struct.unpack_from("<H", image, optional)[0] == 0x20B
    return optional, sections, optional + optional_size, wide


def _file_offset(image, address):
    """Where the relative address `address` lies in the file of `image`."""
    _, sections, table, _ = _layout(image)
    for n in range(sections):
        virtual_size, virtual_address, _, raw_pointer = struct.unpack_from(
            "<IIII", image, table + 40 * n + 8
        )
        if virtual_address <= address < virtual_address + max(virtual_size, 1):
            return raw_pointer + address - virtual_address
    raise ValueError("address %#x lies in no section" % address)


def directory(image, index):
    """The (relative address, size) of data directory `index` of `image` (bytes)."""
    optional, _, _, wide = _layout(image)
    return struct.unpack_from("<II", image, optional + (112 if wide else 96) + 8 * index)


def with_directory(image, index, address, size):
    """`image` (bytes) with data directory `index` set to (address, size)."""
    optional, _, _, wide = _layout(image)
    changed = bytearray(image)
    struct.pack_into("<II", changed, optional + (112 if wide else 96) + 8 * index, address, size)
    return bytes(changed)


def characteristics(path):
    """The file header's characteristics and the optional header's DLL characteristics."""
    image = Path(path).read_bytes()
    optional, _, _, _ = _layout(image)
    return (
        struct.unpack_from("<H", image, optional - 2)[0],
        struct.unpack_from("<H", image, optional + 70)[0],
    )


def imported_dlls(path):
    """The names of the DLLs that the import directory of the image at `path` names."""
    image = Path(path).read_bytes()
    address, size = directory(image, 1)
    names = []
    at = _file_offset(image, address) if size else None
    while at is not None:
        name = struct.unpack_from("<I", image, at + 12)[0]
        if name == 0:
            break
        start = _file_offset(image, name)
        names.append(image[start : image.index(b"\0", start)].decode("ascii"))
        at += 20
    return names


def resource(path, type_id, name_id):
    """The bytes of resource `name_id` of type `type_id` (its first language), or None."""
    image = Path(path).read_bytes()
    rva, size = directory(image, 2)  # resources
    if size == 0:
        return None
    base = root = _file_offset(image, rva)  # offsets within the resources count from their start
    for wanted in (type_id, name_id):
        found = [
            (target, is_dir)
            for ident, target, is_dir in _directory_entries(image, root)
            if ident == wanted
        ]
        if not found or not found[0][1]:
            return None
        root = base + found[0][0]
    languages = list(_directory_entries(image, root))
    if not languages or languages[0][2]:
        return None
    data = base + languages[0][1]
    data_rva, data_size = struct.unpack_from("<II", image, data)
    start = _file_offset(image, data_rva)
    return image[start : start + data_size]


def is_64_bit(path):
    """True for an image whose optional header is PE32+."""
    return _layout(Path(path).read_bytes())[3]


def subsystem(path):
    """The subsystem that an image's optional header names: 2 for GUI, 3 for console."""
    image = Path(path).read_bytes()
    return struct.unpack_from("<H", image, _layout(image)[0] + 68)[0]


def manifest(path):
    """The application manifest that Windows applies when it creates a process of the image."""
    return resource(path, RT_MANIFEST, CREATEPROCESS_MANIFEST_ID)


# Small images for the tests of the DLL resolution: real headers, an .rdata section with the
# import, delay-load and export tables that the launcher reads, and for a program a .text section
# whose code returns 0. Fixed offsets, so that a test can break a field: the PE header at 0x40,
# the optional header at 0x58, the section headers after it, the .rdata section's data at 0x200
# (relative address 0x1000) unless many sections push it further.
PE_HEADER = 0x40
OPTIONAL_HEADER = 0x58
SECTION_RVA, SECTION_FILE = 0x1000, 0x200
AMD64, I386 = 0x8664, 0x14C
# xor eax, eax; ret: the same bytes in 32 and 64 bits.
RETURN_ZERO = b"\x31\xc0\xc3"


# A DllMain that returns FALSE, which makes the loader refuse the DLL: xor eax, eax; ret in 64
# bits, and in 32 bits the same with ret 12, as a stdcall function of three arguments returns.
REFUSE_64, REFUSE_32 = RETURN_ZERO, b"\x31\xc0\xc2\x0c\x00"


def returning(value):
    """mov eax, value; ret: the same bytes in 32 and 64 bits."""
    return b"\xb8" + struct.pack("<I", value) + b"\xc3"


def optional_header_size(pe32_plus):
    return 240 if pe32_plus else 224


def section_header(pe32_plus, index=0):
    return OPTIONAL_HEADER + optional_header_size(pe32_plus) + 40 * index


def data_directory(pe32_plus, index):
    """The file offset of data directory `index` (0 exports, 1 imports, 13 delay-load)."""
    return OPTIONAL_HEADER + (112 if pe32_plus else 96) + 8 * index


def _align(value, unit):
    return (value + unit - 1) // unit * unit


def build_image(
    imports=(),
    delay_imports=(),
    exports=(),
    gaps=0,
    pe32_plus=True,
    delay_rva_based=True,
    machine=None,
    forwarders=None,
    sort_exports=True,
    program=False,
    extra_sections=0,
    base=None,
    stamp=0,
    stack=0,
    exit_code=0,
    code=False,
    dll_main_fails=False,
):
    """The bytes of an image that imports, for each (dll, entries) of `imports` and of
    `delay_imports`, its entries (a str a name, with the hint 0, or a (name, hint), an int an
    ordinal; a DLL's name may be bytes), and
    exports `exports` by name (in byte order unless `sort_exports` is false) and then `gaps` more
    functions by ordinal only (ordinals from 1, without names). `forwarders` maps exported names
    to forwarder texts ("other.func"). A `program` is an .exe whose code returns 0; `machine`
    overrides the one of the width, `base` the address where it is meant to load, and
    `extra_sections` empty sections follow the others. `stamp` is its link time, which the loader
    compares to tell DLLs apart, and `stack` the stack a program reserves (0: the loader's own
    choice). A program's code returns `exit_code`, which ends its process with that status (a
    loader's own status, for a test that needs a target to end as the loader ends one). A DLL
    with `code` holds a section of code, as every real one does (a loader may map an image without
    code whatever its machine). A DLL whose `dll_main_fails` has that code for its entry point,
    a DllMain that returns FALSE, and the loader ends a process that loads it at its start with
    0xC0000142."""
    with_code = bool(program or code or dll_main_fails)
    sections = 1 + with_code + extra_sections
    headers = _align(section_header(pe32_plus, sections), 0x200)
    rdata_rva, rdata_file = _align(headers, 0x1000), headers
    data = bytearray()

    def rva(offset):
        return rdata_rva + offset

    def put(raw):
        offset = len(data)
        data.extend(raw)
        while len(data) % 8:
            data.append(0)
        return offset

    def text(value):
        return put((value if isinstance(value, bytes) else value.encode()) + b"\0")

    ordinal_flag = 1 << (63 if pe32_plus else 31)

    def lookup_table(entries):
        thunks = []
        for entry in entries:
            if isinstance(entry, int):
                thunks.append(ordinal_flag | entry)
            else:
                name, hint = entry if isinstance(entry, tuple) else (entry, 0)
                thunks.append(rva(put(struct.pack("<H", hint) + name.encode() + b"\0")))
        return put(b"".join(struct.pack("<Q" if pe32_plus else "<I", t) for t in thunks + [0]))

    directories = {}
    forwarders = forwarders or {}
    if exports or gaps:
        names = sorted(exports) if sort_exports else list(exports)
        count = len(names) + gaps
        # What the functions that do not forward point at, outside the directory; then the
        # directory, and the forwarders' texts, which must lie inside it.
        function = rva(put(RETURN_ZERO))
        directory = put(bytes(40))
        forward = {name: rva(text(target)) for name, target in forwarders.items()}
        size = len(data) - directory
        functions = put(
            struct.pack(
                "<%dI" % count, *[forward.get(n, function) for n in names] + [function] * gaps
            )
        )
        name_rvas = [rva(text(n)) for n in names]
        name_table = put(struct.pack("<%dI" % len(names), *name_rvas)) if names else 0
        ordinals = put(struct.pack("<%dH" % len(names), *range(len(names)))) if names else 0
        dll_name = text("image.dll")
        data[directory : directory + 40] = struct.pack(
            "<IIHHIIIIIII",
            0,
            0,
            0,
            0,
            rva(dll_name),
            1,
            count,
            len(names),
            rva(functions),
            rva(name_table) if names else 0,
            rva(ordinals) if names else 0,
        )
        directories[0] = (rva(directory), size)
    if imports:
        tables = [
            (rva(text(dll)), rva(lookup_table(entries)), rva(lookup_table(entries)))
            for dll, entries in imports
        ]
        descriptors = b"".join(
            struct.pack("<IIIII", lookup, 0, 0, name, address) for name, lookup, address in tables
        ) + bytes(20)
        directories[1] = (rva(put(descriptors)), len(descriptors))
    if delay_imports:
        delay_base = 0 if delay_rva_based else image_base(pe32_plus)
        descriptors = b""
        for dll, entries in delay_imports:
            name, names = rva(text(dll)), rva(lookup_table(entries))
            addresses = rva(lookup_table(entries))
            handle = rva(put(bytes(8)))
            descriptors += struct.pack(
                "<8I",
                1 if delay_rva_based else 0,
                delay_base + name,
                delay_base + handle,
                delay_base + addresses,
                delay_base + names,
                0,
                0,
                0,
            )
        descriptors += bytes(32)
        directories[13] = (rva(put(descriptors)), len(descriptors))

    raw_size = _align(len(data), 0x200)
    data.extend(bytes(raw_size - len(data)))
    # (name, relative address, file offset, bytes, characteristics) of each section.
    layout = [(b".rdata", rdata_rva, rdata_file, bytes(data), 0x40000040)]
    next_rva, next_file = rdata_rva + _align(raw_size, 0x1000), rdata_file + raw_size
    if dll_main_fails:
        code = REFUSE_64 if pe32_plus else REFUSE_32
    else:
        code = RETURN_ZERO if exit_code == 0 else returning(exit_code)
    for n in range(with_code + extra_sections):
        is_code = n == 0 and with_code
        layout.append(
            (
                b".text" if is_code else b".x%d" % n,
                next_rva,
                next_file,
                code.ljust(0x200, b"\0") if is_code else bytes(0x200),
                0x60000020 if is_code else 0x40000040,
            )
        )
        next_rva, next_file = next_rva + 0x1000, next_file + 0x200
    image = bytearray(headers)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, PE_HEADER)
    image[PE_HEADER : PE_HEADER + 4] = b"PE\0\0"
    characteristics = (0x22 if pe32_plus else 0x102) | (0 if program else 0x2000)
    struct.pack_into(
        "<HHIIIHH",
        image,
        PE_HEADER + 4,
        machine or (AMD64 if pe32_plus else I386),
        sections,
        stamp,
        0,
        0,
        optional_header_size(pe32_plus),
        characteristics,
    )
    optional = OPTIONAL_HEADER
    struct.pack_into("<H", image, optional, 0x20B if pe32_plus else 0x10B)
    if program or dll_main_fails:
        struct.pack_into("<I", image, optional + 16, layout[1][1])
    load_at = base if base is not None else image_base(pe32_plus, program)
    if pe32_plus:
        struct.pack_into("<Q", image, optional + 24, load_at)
    else:
        struct.pack_into("<I", image, optional + 28, load_at)
    struct.pack_into("<II", image, optional + 32, 0x1000, 0x200)  # section, file alignment
    struct.pack_into("<HH", image, optional + 48, 6, 0)  # the subsystem's version
    struct.pack_into("<II", image, optional + 56, next_rva, headers)
    struct.pack_into("<H", image, optional + 68, 3)  # the console subsystem
    if stack:
        struct.pack_into("<QQ" if pe32_plus else "<II", image, optional + 72, stack, 0x1000)
    struct.pack_into("<I", image, optional + (108 if pe32_plus else 92), 16)
    for index, (address, size) in directories.items():
        struct.pack_into("<II", image, data_directory(pe32_plus, index), address, size)
    body = b""
    for n, (name, address, offset, raw, flags) in enumerate(layout):
        header = section_header(pe32_plus, n)
        image[header : header + 8] = name.ljust(8, b"\0")
        struct.pack_into("<IIIII", image, header + 8, len(raw), address, len(raw), offset, 0)
        struct.pack_into("<I", image, header + 36, flags)
        body += raw
    return bytes(image) + body


def api_set_schema(api_sets):
    """The bytes of an API set schema of version 6, as Windows maps it into every process, for
    `api_sets`: {"api-ms-win-x-l1-1-0": (host, {importer: host})}, a name without ".dll", the host
    for every importer but those that the dictionary names. A header, the entries sorted by the
    hash of their names up to the last hyphen (what the loader's binary search needs), the hashes,
    then the texts in UTF-16, then the values of 20 bytes each."""
    factor, header = 0x1F, 28

    def hashed(name):
        value = 0
        for c in name[: name.rindex("-")].lower():
            value = (value * factor + ord(c)) & 0xFFFFFFFF
        return value

    ordered = sorted(api_sets.items(), key=lambda item: hashed(item[0]))
    texts_at = header + 32 * len(ordered)
    texts = bytearray()

    def text(value):
        offset = texts_at + len(texts)
        texts.extend(value.encode("utf-16-le"))
        return offset, 2 * len(value)

    entries, hashes, values = [], b"", []
    for n, (name, (host, special)) in enumerate(ordered):
        name_offset, name_length = text(name)
        first = len(values)
        for importer, value_host in [("", host)] + sorted(special.items()):
            importer_offset, importer_length = text(importer) if importer else (0, 0)
            values.append((importer_offset, importer_length) + text(value_host))
        entries.append((name_offset, name_length, 2 * name.rindex("-"), first, len(values) - first))
        hashes += struct.pack("<II", hashed(name), n)
    values_at = texts_at + len(texts)
    return (
        struct.pack(
            "<7I",
            6,
            values_at + 20 * len(values),
            0,
            len(ordered),
            header,
            header + 24 * len(ordered),
            factor,
        )
        + b"".join(
            struct.pack("<6I", 1, offset, length, hashed_length, values_at + 20 * first, count)
            for offset, length, hashed_length, first, count in entries
        )
        + hashes
        + bytes(texts)
        + b"".join(struct.pack("<5I", 0, *value) for value in values)
    )


def image_base(pe32_plus, program=False):
    if program:
        return 0x140000000 if pe32_plus else 0x400000
    return 0x180000000 if pe32_plus else 0x10000000


def with_section_over(image, other):
    """`image` with one more section, last, at the address of its .rdata: the .rdata of `other`,
    an image of the same layout. The loader maps the last section that holds an address there."""
    pe32_plus = struct.unpack_from("<H", image, OPTIONAL_HEADER)[0] == 0x20B
    count = struct.unpack_from("<H", image, PE_HEADER + 6)[0]
    first = section_header(pe32_plus)
    raw_size, offset = struct.unpack_from("<II", other, first + 16)
    header = section_header(pe32_plus, count)
    assert header + 40 <= struct.unpack_from("<I", image, OPTIONAL_HEADER + 60)[0], "no room"
    changed = bytearray(image)
    changed[header : header + 40] = image[first : first + 40]
    changed[header : header + 8] = b".over\0\0\0"
    struct.pack_into("<I", changed, header + 20, len(image))
    struct.pack_into("<H", changed, PE_HEADER + 6, count + 1)
    return bytes(changed) + other[offset : offset + raw_size]


def import_descriptor(image, index):
    """The file offset of descriptor `index` of the import table of `image` (bytes)."""
    return _file_offset(image, directory(image, 1)[0]) + 20 * index


def broken(image, offset, fmt, value):
    """`image` with the field at `offset` (struct format `fmt`) set to `value`."""
    changed = bytearray(image)
    struct.pack_into(fmt, changed, offset, value)
    return bytes(changed)


# The exports of libfwd.dll that app_forwards.exe imports.
FORWARDED = ["fwd_present", "fwd_missing", "fwd_no_dll", "fwd_loop", "fwd_ordinal"]
# A DLL name long enough for any path a test writes over it.
PLACEHOLDER = "q" * 250 + ".dll"


def fixtures(wide=True):
    """Named images, readable ones and broken ones, for the unit tests and the fuzzer's seeds:
    name -> bytes. Each broken one has one fault that the reader must refuse; the broken ones
    are 64-bit images, or 32-bit ones when `wide` is false, so that a launcher of either width
    reads them rather than passing them over as images of the other width."""
    full = build_image(
        imports=[("libfoo.dll", ["foo_open", "foo_close", 7]), ("KERNEL32.dll", ["ExitProcess"])],
        delay_imports=[("libdelay.dll", ["delayed_call"])],
        exports=["zeta", "alpha", "mid"],
        gaps=2,
        pe32_plus=wide,
    )
    section = section_header(wide)
    images = {
        "full64.dll" if wide else "full32_broken_base.dll": full,
        "full32.dll": build_image(
            imports=[("libfoo.dll", ["foo_open", 7])],
            delay_imports=[("libdelay.dll", [3])],
            exports=["alpha"],
            gaps=1,
            pe32_plus=False,
        ),
        "delay_addresses32.dll": build_image(
            delay_imports=[("libdelay.dll", ["x"])], pe32_plus=False, delay_rva_based=False
        ),
        "nothing.dll": build_image(),
        "broken_empty.dll": b"",
        "broken_dos_only.dll": full[:0x40],
        "broken_pe_offset_past_end.dll": broken(full, 0x3C, "<I", 0xFFFFFFF0),
        "broken_signature.dll": broken(full, PE_HEADER, "<I", 0x00004550 ^ 1),
        "broken_magic.dll": broken(full, OPTIONAL_HEADER, "<H", 0x30B),
        "broken_optional_header_size.dll": broken(full, PE_HEADER + 20, "<H", 0xFFFF),
        "broken_section_count.dll": broken(full, PE_HEADER + 6, "<H", 0xFFFF),
        "broken_section_raw_pointer.dll": broken(full, section + 20, "<I", 0xFFFFFF00),
        "broken_import_directory.dll": broken(full, data_directory(wide, 1), "<I", 0x7FFFFFF0),
        "broken_delay_directory.dll": broken(full, data_directory(wide, 13), "<I", 0x10000),
        "broken_export_directory.dll": broken(full, data_directory(wide, 0), "<I", 0xFFFFFFFF),
        "broken_truncated_headers.dll": full[: section + 20],
        # What the loader refuses to map: more than 96 sections, a section past SizeOfImage, a
        # machine in a header of the other width.
        "broken_too_many_sections.dll": build_image(
            exports=["alpha"], extra_sections=96, pe32_plus=wide
        ),
        "broken_section_past_image.dll": broken(full, OPTIONAL_HEADER + 56, "<I", SECTION_RVA),
        "broken_machine_width.dll": build_image(
            exports=["alpha"], pe32_plus=not wide, machine=AMD64 if wide else I386
        ),
        # Readable: exports that forward, names out of order, another machine, and two sections
        # at one address, of which the loader maps the last (importing libbar.dll).
        "forwarders.dll": build_image(
            exports=["alpha", "beta", "gamma"],
            forwarders={"beta": "other.beta_impl", "gamma": "other.#3"},
        ),
        "unsorted.dll": build_image(exports=["zeta", "alpha", "mid"], sort_exports=False),
        "arm64.dll": build_image(exports=["alpha"], machine=0xAA64),
        "overlap.dll": with_section_over(
            build_image(imports=[("libfoo.dll", ["x"])]),
            build_image(imports=[("libbar.dll", ["x"])]),
        ),
    }
    # The first import descriptor's name, and the export directory's counts, pointed far away.
    imports_rva = struct.unpack_from("<I", full, data_directory(wide, 1))[0]
    first_descriptor = SECTION_FILE + imports_rva - SECTION_RVA
    images["broken_import_name.dll"] = broken(full, first_descriptor + 12, "<I", 0xFFFFFF00)
    images["broken_lookup_table.dll"] = broken(full, first_descriptor, "<I", 0x00FFFF00)
    exports_rva = struct.unpack_from("<I", full, data_directory(wide, 0))[0]
    export_table = SECTION_FILE + exports_rva - SECTION_RVA
    images["broken_export_name_count.dll"] = broken(full, export_table + 24, "<I", 0x40000000)
    images["broken_export_function_count.dll"] = broken(full, export_table + 20, "<I", 0xFFFFFFFF)
    delay_rva = struct.unpack_from("<I", full, data_directory(wide, 13))[0]
    images["broken_truncated_tables.dll"] = full[: SECTION_FILE + delay_rva - SECTION_RVA + 16]
    # A text that runs to the end of the section: every byte after the DLL's name made non-NUL.
    name_rva = struct.unpack_from("<I", full, first_descriptor + 12)[0]
    unterminated = bytearray(full)
    start = SECTION_FILE + name_rva - SECTION_RVA
    unterminated[start:] = b"x" * (len(full) - start)
    images["broken_unterminated_name.dll"] = bytes(unterminated)
    # A small program and its DLLs, for the tests of the search: the test gives them their
    # places and names ("libfoo_old.dll" stands in for an older libfoo.dll that lacks foo_close).
    images.update(
        {
            "app.exe": build_image(
                imports=[
                    ("libfoo.dll", ["foo_open", "foo_close"]),
                    ("KERNEL32.dll", ["ExitProcess"]),
                    ("api-ms-win-crt-runtime-l1-1-0.dll", ["_exit"]),
                ],
                delay_imports=[("libdelay.dll", ["delayed_call"])],
            ),
            "libfoo.dll": build_image(
                imports=[("libbar.dll", ["bar"])], exports=["foo_open", "foo_close"], gaps=1
            ),
            "libfoo_old.dll": build_image(imports=[("libbar.dll", ["bar"])], exports=["foo_open"]),
            "libbar.dll": build_image(imports=[("libfoo.dll", ["foo_open", 3])], exports=["bar"]),
            "kernel32.dll": build_image(exports=["ExitProcess"]),
            # The host of the API set that app.exe imports, as the tests' schema names it.
            "ucrtbase.dll": build_image(exports=["_exit"]),
            "libdelay.dll": build_image(
                imports=[("libmissing.dll", ["m"])], exports=["delayed_call"]
            ),
            # The same of the other width: a 32-bit program and its libfoo.dll.
            "app32.exe": build_image(
                imports=[("libfoo.dll", ["foo_open"]), ("KERNEL32.dll", ["ExitProcess"])],
                pe32_plus=False,
            ),
            "libfoo32.dll": build_image(exports=["foo_open"], pe32_plus=False),
            # Forwarders: to an export that is there, to one that is not, to a DLL that is not, in
            # a loop, and by ordinal.
            "app_forwards.exe": build_image(imports=[("libfwd.dll", FORWARDED)]),
            "libfwd.dll": build_image(
                exports=FORWARDED,
                forwarders={
                    "fwd_present": "libbar.bar",
                    "fwd_missing": "libbar.nothing",
                    "fwd_no_dll": "libnone.x",
                    "fwd_loop": "libfwd.fwd_loop",
                    "fwd_ordinal": "libbar.#1",
                },
            ),
            # Names that the test writes into the image in place of the placeholder: a path, and
            # the next link of a chain.
            "app_placeholder.exe": build_image(imports=[(PLACEHOLDER, ["x"])]),
            "link_placeholder.dll": build_image(
                imports=[(PLACEHOLDER, ["link"])], exports=["link"]
            ),
            # An import whose name holds control characters: a line feed, two in a row, one last.
            "app_line_feed.exe": build_image(imports=[(b"evil\n\x01name.dll\x7f", ["x"])]),
        }
    )
    # The API sets of the unit tests: app.exe's, and one with another host for libbar.dll.
    images["api_sets.bin"] = api_set_schema(
        {
            "api-ms-win-crt-runtime-l1-1-0": ("ucrtbase.dll", {}),
            "api-ms-win-qn-test-l1-1-0": ("libfoo.dll", {"libbar.dll": "libfoo_old.dll"}),
        }
    )
    return images


if __name__ == "__main__":
    # pe.py FOLDER: writes the fixtures there, for the unit tests and the fuzzer.
    import sys

    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    images = fixtures()
    for name, image in images.items():
        (folder / name).write_bytes(image)
    # The seeds of the fuzzer of the DLL walk: a target and its DLLs under the names that they
    # import, each its name, a NUL, its size in four bytes and its bytes; "api-sets" the schema.
    walks = {
        "app": [
            ("app.exe", "app.exe"),
            ("libfoo.dll", "libfoo.dll"),
            ("libbar.dll", "libbar.dll"),
            ("KERNEL32.dll", "kernel32.dll"),
            ("ucrtbase.dll", "ucrtbase.dll"),
            ("api-sets", "api_sets.bin"),
        ],
        "forwarders": [
            ("app.exe", "app_forwards.exe"),
            ("libfwd.dll", "libfwd.dll"),
            ("libbar.dll", "libbar.dll"),
            ("libfoo.dll", "libfoo.dll"),
        ],
        "other_width": [("app.exe", "app32.exe"), ("libfoo.dll", "libfoo.dll")],
    }
    (folder / "walks").mkdir(exist_ok=True)
    for seed, files in walks.items():
        (folder / "walks" / (seed + ".bin")).write_bytes(
            b"".join(
                name.encode() + b"\0" + struct.pack("<I", len(images[image])) + images[image]
                for name, image in files
            )
        )
