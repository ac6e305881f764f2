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

    python3 make_svg_bombs.py [FOLDER]
"""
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


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, make in [
            ('svg-image-href-absolute-path.svg', image_href_absolute_path),
            ('svg-image-href-file-url.svg', image_href_file_url),
            ('svg-billion-laughs-entities.svg', billion_laughs),
            ('svg-huge-width-height.svg', huge_width_height),
            ('svgz-gzip-bomb-inflates-past-64mib.svgz', gzip_bomb)]:
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(make())


if __name__ == '__main__':
    main()
