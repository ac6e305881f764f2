#!/usr/bin/env python3
"""Writes the hostile SVG fixtures of this folder, each named after the fault
it shows. None of them may be read past the refusal:

svg-image-href-absolute-path.svg
    An image whose xlink:href names /etc/passwd. The SVG renderer reads any
    file an image names, so a picture could carry a local file (a private
    photo, say) into the text it is turned into.
svg-image-href-file-url.svg
    The same through a file: URL and an href without a prefix.
svg-billion-laughs-entities.svg
    Ten levels of entities, each ten of the one below: a billion copies of
    "lol" from 1 KB of text.
svg-huge-width-height.svg
    A root element of 1,000,000 x 1,000,000 pixels: 4 TB of page.
svgz-gzip-bomb-inflates-past-64mib.svgz
    About 70 KB of gzip that inflates to 70 MiB of comment.

The files below refer to kolvara-marker.png, kolvara-marker.css,
kolvara-marker.xml and kolvara-marker.fifo by relative names, so that a test
can lay real marker files beside them in a scratch folder, make it the
working folder and check that none of them is ever opened.

svg-data-url-svg-image-reads-file.svg
    An image whose data: URL holds an SVG document, which Qt's image plugin
    draws; that document's own image names kolvara-marker.png.
svg-xml-stylesheet-reads-file.svg
    <?xml-stylesheet type="text/css" href="kolvara-marker.css"?>: the
    renderer reads the named style sheet and applies it.
svg-xml-stylesheet-fifo-blocks.svg
    The same naming a FIFO: the renderer waits on it for ever.
svg-xml-stylesheet-dev-zero.svg
    The same naming /dev/zero: the renderer reads until memory runs out.
svg-css-import.svg
    A <style> element with @import url(kolvara-marker.css).
svg-css-url-to-file.svg
    A fill of url(kolvara-marker.svg#paint), in an attribute and in a style.
svg-external-entity.svg
    An entity declared SYSTEM "kolvara-marker.xml" and referenced.
svgz-entity-500000-references.svgz
    A 3,000-character entity referenced 500,000 times: 1.5 GiB of text.
svgz-entity-million-references-in-one-attribute.svgz
    A 4,000-character entity referenced a million times in one attribute.
svgz-use-chain-50000-deep.svgz
    50,000 <use> elements, each referring to the next.
svgz-gradient-href-chain-100000.svgz
    100,000 gradients, each inheriting from the next through its href.
svgz-use-fan-out-ten-to-the-ten.svgz
    Ten levels of groups, each using the level below ten times: 10^10
    shapes to draw from 3 KB.
svgz-elements-nested-100000-deep.svgz
    100,000 groups, each inside the one before.
svgz-polygon-million-points-dashed.svgz
    A polygon of a million points stroked with a dash pattern of a tenth of
    a unit.

    python3 make_svg_bombs.py [FOLDER]
"""
import base64
import gzip
import os
import sys

HEAD = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'


def image_href_absolute_path():
    return (HEAD + ' width="20" height="20">\n'
            '  <image x="0" y="0" width="20" height="20" xlink:href="/etc/passwd"/>\n'
            '</svg>\n').encode()


def image_href_file_url():
    return (HEAD + ' width="20" height="20">\n'
            '  <image width="20" height="20" href="file:///etc/passwd"/>\n'
            '  <image width="20" height="20" xlink:href="file:///etc/passwd"/>\n'
            '</svg>\n').encode()


def billion_laughs():
    lines = ['<?xml version="1.0"?>', '<!DOCTYPE svg [', '  <!ENTITY lol0 "lol">']
    for i in range(1, 10):
        lines.append('  <!ENTITY lol%d "%s">' % (i, ('&lol%d;' % (i - 1)) * 10))
    lines += [']>', HEAD + ' width="20" height="20">',
              '  <text x="0" y="15">&lol9;</text>', '</svg>', '']
    return '\n'.join(lines).encode()


def huge_width_height():
    return (HEAD + ' width="1000000" height="1000000">\n'
            '  <rect width="100%" height="100%" fill="#123456"/>\n'
            '</svg>\n').encode()


def gzip_bomb():
    document = (HEAD + ' width="20" height="20"><!--').encode() + b' ' * (70 << 20) + \
        b'--><rect width="20" height="20"/></svg>\n'
    return gzip.compress(document, compresslevel=9, mtime=0)


# The marker files a test lays beside the fixtures below.
MARKER_PNG = 'kolvara-marker.png'
MARKER_CSS = 'kolvara-marker.css'
MARKER_XML = 'kolvara-marker.xml'
MARKER_FIFO = 'kolvara-marker.fifo'


def svgz(text):
    return gzip.compress(text.encode(), compresslevel=9, mtime=0)


def data_url_svg_image_reads_file():
    inner = (HEAD + ' width="20" height="20">'
             '<image width="20" height="20" xlink:href="%s"/></svg>' % MARKER_PNG)
    return (HEAD + ' width="20" height="20">\n'
            '  <image width="20" height="20" xlink:href="data:image/svg+xml;base64,%s"/>\n'
            '</svg>\n' % base64.b64encode(inner.encode()).decode()).encode()


def xml_stylesheet(href):
    return ('<?xml version="1.0"?>\n'
            '<?xml-stylesheet type="text/css" href="%s"?>\n' % href +
            HEAD + ' width="20" height="20">\n'
            '  <rect width="20" height="20"/>\n'
            '</svg>\n').encode()


def css_import():
    return (HEAD + ' width="20" height="20">\n'
            '  <style>@import url(%s); rect { fill: blue }</style>\n'
            '  <rect width="20" height="20"/>\n'
            '</svg>\n' % MARKER_CSS).encode()


def css_url_to_file():
    return (HEAD + ' width="20" height="20">\n'
            '  <rect width="10" height="20" fill="url(kolvara-marker.svg#paint)"/>\n'
            '  <rect x="10" width="10" height="20" style="fill: url(\'kolvara-marker.svg#paint\')"/>\n'
            '</svg>\n').encode()


def external_entity():
    return ('<?xml version="1.0"?>\n'
            '<!DOCTYPE svg [ <!ENTITY part SYSTEM "%s"> ]>\n' % MARKER_XML +
            HEAD + ' width="20" height="20">\n'
            '  &part;\n'
            '</svg>\n').encode()


def entity_500000_references():
    return svgz('<?xml version="1.0"?>\n'
                '<!DOCTYPE svg [ <!ENTITY e "%s"> ]>\n' % ('lol' * 1000) +
                HEAD + ' width="20" height="20">\n'
                '<text y="15">' + '&e;' * 500000 + '</text>\n'
                '</svg>\n')


def entity_million_references_in_one_attribute():
    return svgz('<?xml version="1.0"?>\n'
                '<!DOCTYPE svg [ <!ENTITY e "%s"> ]>\n' % ('abcd' * 1000) +
                HEAD + ' width="20" height="20">\n'
                '<rect width="20" height="20" class="' + '&e;' * 1000000 + '"/>\n'
                '</svg>\n')


# Ids are numbers written backwards, which gzip packs a third smaller.
def chain_id(prefix, number):
    return prefix + str(number)[::-1]


def use_chain_50000_deep():
    count = 50000
    uses = ''.join('<use id="%s" xlink:href="#%s"/>' % (chain_id('u', i), chain_id('u', i + 1))
                   for i in range(count))
    return svgz(HEAD + ' width="20" height="20">\n<defs>' + uses +
                '<rect id="%s" width="20" height="20" fill="red"/></defs>\n' % chain_id('u', count) +
                '<use xlink:href="#u0"/>\n</svg>\n')


def gradient_href_chain_100000():
    count = 100000
    gradients = ''.join('<linearGradient id="%s" xlink:href="#%s"/>'
                        % (chain_id('g', i), chain_id('g', i + 1)) for i in range(count))
    return svgz(HEAD + ' width="20" height="20">\n<defs>' + gradients +
                '<linearGradient id="%s"><stop offset="0" stop-color="red"/>'
                '<stop offset="1" stop-color="blue"/></linearGradient></defs>\n'
                % chain_id('g', count) +
                '<rect width="20" height="20" fill="url(#g0)"/>\n</svg>\n')


def use_fan_out():
    levels = ['<rect id="l0" width="1" height="1"/>']
    for i in range(1, 11):
        levels.append('<g id="l%d">%s</g>' % (i, '<use xlink:href="#l%d"/>' % (i - 1) * 10))
    return svgz(HEAD + ' width="20" height="20">\n<defs>' + ''.join(levels) +
                '</defs>\n<use xlink:href="#l10"/>\n</svg>\n')


def elements_nested_100000_deep():
    count = 100000
    return svgz(HEAD + ' width="20" height="20">\n' + '<g>' * count +
                '<rect width="20" height="20"/>' + '</g>' * count + '\n</svg>\n')


def polygon_million_points_dashed():
    return svgz(HEAD + ' width="20" height="20">\n'
                '<polygon fill="none" stroke="black" stroke-dasharray="0.1" points="' +
                '0,0 20,20 ' * 500000 + '"/>\n</svg>\n')


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, make in [
            ('svg-image-href-absolute-path.svg', image_href_absolute_path),
            ('svg-image-href-file-url.svg', image_href_file_url),
            ('svg-billion-laughs-entities.svg', billion_laughs),
            ('svg-huge-width-height.svg', huge_width_height),
            ('svgz-gzip-bomb-inflates-past-64mib.svgz', gzip_bomb),
            ('svg-data-url-svg-image-reads-file.svg', data_url_svg_image_reads_file),
            ('svg-xml-stylesheet-reads-file.svg', lambda: xml_stylesheet(MARKER_CSS)),
            ('svg-xml-stylesheet-fifo-blocks.svg', lambda: xml_stylesheet(MARKER_FIFO)),
            ('svg-xml-stylesheet-dev-zero.svg', lambda: xml_stylesheet('/dev/zero')),
            ('svg-css-import.svg', css_import),
            ('svg-css-url-to-file.svg', css_url_to_file),
            ('svg-external-entity.svg', external_entity),
            ('svgz-entity-500000-references.svgz', entity_500000_references),
            ('svgz-entity-million-references-in-one-attribute.svgz',
             entity_million_references_in_one_attribute),
            ('svgz-use-chain-50000-deep.svgz', use_chain_50000_deep),
            ('svgz-gradient-href-chain-100000.svgz', gradient_href_chain_100000),
            ('svgz-use-fan-out-ten-to-the-ten.svgz', use_fan_out),
            ('svgz-elements-nested-100000-deep.svgz', elements_nested_100000_deep),
            ('svgz-polygon-million-points-dashed.svgz', polygon_million_points_dashed)]:
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(make())


if __name__ == '__main__':
    main()
