"""Small PDF files written by the tests."""

import zlib

HELVETICA = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
# Code 0x80 shows the fi ligature, which the library splits into two letters.
TIMES_FI = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding "
            b"<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [128 /fi] >> >>")


def text_page(lines, size=12, font=b"F1", x=72, top=720, leading=None, turn=(1, 0, 0, 1)):
    """The content stream of lines of text (bytes), one under the other,
    starting at (x, top); turn: the first four numbers of the text matrix."""
    leading = leading or size * 1.2
    out = bytearray(b"BT /%s %d Tf %.2f TL %d %d %d %d %d %d Tm\n"
                    % ((font, size, leading) + turn + (x, top)))
    for line in lines:
        escaped = line.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
        out += b"(%s) Tj T*\n" % escaped
    out += b"ET\n"
    return bytes(out)


def write_pdf(path, pages, fonts=(HELVETICA,)):
    """Writes a PDF of pages, each (content bytes, mediabox, rotate); fonts
    are the font dictionaries every page knows as /F1, /F2, ...; returns path."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
    font_numbers = []
    for font in fonts:
        objects.append(font)
        font_numbers.append(len(objects))
    resources = b"<< /Font << %s >> >>" % b" ".join(
        b"/F%d %d 0 R" % (i + 1, number) for i, number in enumerate(font_numbers))
    kids = []
    for content, mediabox, rotate in pages:
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        contents = len(objects)
        box = b" ".join(b"%g" % v for v in mediabox)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [%s] /Rotate %d /Resources %s "
                       b"/Contents %d 0 R >>" % (box, rotate, resources, contents))
        kids.append(len(objects))
    return _write_objects(path, objects, kids)


def _write_objects(path, objects, kids):
    """Writes objects (numbered from 1; the second is the page tree, made
    here from kids) with their cross-reference table; returns path."""
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)
    return path


def letter_page_pdf(path, letters_per_page=1000, pages=1):
    """A PDF whose pages each hold about letters_per_page letters of words."""
    words = b"the quick brown fox jumps over a lazy dog "
    line = (words * 2)[:80]
    count = max(1, letters_per_page // len(line.replace(b" ", b"")))
    content = text_page([line] * count, size=9, top=760)
    return write_pdf(path, [(content, (0, 0, 612, 792), 0)] * pages)


def repeated_content_pdf(path, unit, repeat, pages):
    """Pages sharing one deflated content stream of unit (bytes) written repeat
    times, with Helvetica as /F1: small files that take long or much memory."""
    content = zlib.compress(b"BT /F1 12 Tf 72 700 Td\n" + unit * repeat + b"ET\n", 9)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None, HELVETICA,
               b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content
               + b"\nendstream"]
    kids = []
    for _ in range(pages):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>")
        kids.append(len(objects))
    return _write_objects(path, objects, kids)


def slow_pdf(path):
    """Far more than a second of work on any machine (2,000 pages of 200,000
    operators each, about half a minute here)."""
    return repeated_content_pdf(path, b"1 0 0 1 0 0 cm\n", 200000, 2000)
