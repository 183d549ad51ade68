#!/usr/bin/env bash
# Writes the seed inputs of every fuzz target into fuzz/<target>/seeds/.
# The seeds are committed; run this again after changing them here. Seeds
# named found_* are inputs that fuzz runs found, kept byte for byte so that
# every run replays them: this script leaves them be.
set -euo pipefail
fuzz="$(cd "$(dirname "$0")" && pwd)"

# seed TARGET NAME TEXT: TEXT goes through printf '%b', so \r, \n, \0 and
# \xHH stand for their bytes.
seed() {
    mkdir -p "$fuzz/$1/seeds"
    printf '%b' "$3" >"$fuzz/$1/seeds/$2"
}

find "$fuzz" -path "$fuzz/*/seeds/*" ! -name "found_*" -delete

ok='HTTP/1.1 200 OK\r\n'
chunks='3\r\n<p>\r\n4;x=y\r\nwood\r\n4\r\n</p>\r\n0\r\nT: 1\r\n\r\n'
seed response ok_crlf "plain 4096\n${ok}Set-Cookie: s=1; path=/\r\nLocation:/next\r\nSet-Cookie: t=2\r\n\r\nline\r\nmore"
seed response odd_head_lines "plain 4096\nHTTP/1.1 404 Not Found\nNo colon\n leading\nX-A:  two\nX-B:\nX-R: 1\nx-r: 2\n\nbody\n"
seed response nul_ends_lines "plain 4096\n${ok}A: 1\0B: 2\r\n\r\nx\0y\n"
seed response body_past_bound "plain 40\n${ok}\r\n$(printf 'x%.0s' {1..100})"
seed response head_past_bound "plain 20\n${ok}X: $(printf 'h%.0s' {1..60})"
seed response timeout_in_head "plain 4096 timeout\n${ok}A: 1\r\n"
seed response kept_open "plain 4096 timeout\n${ok}Content-Length: 4\r\n\r\n<p/>"
seed response close_after_status "plain 4096\n${ok}"
seed response nothing "plain 4096\n"
seed response standard_length "standard 4096\n${ok}content-length: 2\r\nSET-COOKIE: a=1\r\n\r\nokEXTRA"
seed response standard_chunks "standard 4096\n${ok}Transfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n${chunks}"
seed response standard_cut_chunks "standard 4096\n${ok}Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nwo"
seed response standard_two_lengths "standard 4096\n${ok}Content-Length: 5, 6\r\n\r\nhello!"
seed response standard_interim "standard 4096\nHTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n${ok}Content-Length: 2\r\n\r\nok"
seed response standard_cut_head "standard 4096\n${ok}Set-Cookie: SSID=1\r\n"
seed response standard_not_http "standard 4096\nNOT-HTTP\r\nContent-Length: 4\r\n\r\nwood"
seed response standard_settings "standard 4096\n\0\0\x12\x04\0\0\0\0\0\0\x03\0\0\0\x64\0\x04\0\x01\0\0"
seed response standard_preface "standard 4096\nPRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
seed response standard_nul_fold "standard 4096\n${ok}A: 1\0B: 2\r\nContent-Length: 4\r\n 0\r\n\r\nwood"
seed response standard_101 "standard 4096\nHTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n${ok}Content-Length: 4\r\n\r\nwood"

seed percent plain "plain09AZ"
seed percent escapes "a%2Fb%2fc%zz%4"
seed percent cut_short "ab%"
seed percent form "mixi_id=0042&st=AB%3Ac%2Bd"
seed percent high_bytes "\xc3\xa9\xff\x00 +-._~"

seed mask_cookie joined "BF_SESSION=0042_x;b=2;c=3"
seed mask_cookie equals_in_value "a=x=y;b"
seed mask_cookie equals_only "="
seed mask_cookie no_value "novalue"
seed mask_cookie empty_pieces "a=;b=;;=c;"
seed mask_cookie masked "a=***;"

seed text cookie_blanks " \n\ns=1; path=/  x "
seed text escaped_quotes '\\"\n\nthrow 1;{\\"p\\":11,\\"ts\\":22,\\"cd\\":\\"x\\",}'
seed text longer_delimiter "ab\nX\nxabyabab"
seed text overlapping "aa\n-\naaaaa"
seed text growing "A\nAA\nAA"
seed text number "\n\n \t+0042x"
seed text past_32_bits "\nz\n-99999999999"

frame='<iframe src="http://gadgets/ifr?a=1&amp;b=2#st=AB%3Ac%2Bd&rest=1" id="app_content_6598">'
answer='throw 1;{\\"p\\":11,\\"ts\\":22,\\"cd\\":\\"x_Y9\\",}'
village='<span class="normal" id="wood">1200</span>\n<span class="normal" id="stone">980</span><span class="normal" id="iron">1500</span><span class="normal" id="rice">2200</span>\n<img src="/i/ico_human.gif" alt="p"> 340 <span>(max)</span>'
sep='\n%%\n'
seed stages whole_chain "${ok}Set-Cookie: BF_SESSION=0042_x; path=/\r\nSet-Cookie: b=2\r\n\r\n${sep}${ok}\r\n<p>${frame}</p>${sep}${ok}\r\n${answer}${sep}${ok}Set-Cookie: a=1; path=/\r\nSet-Cookie: SSID=xyz; path=/\r\n\r\n${sep}${ok}\r\n${village}"
seed stages every_error "${ok}Set-Cookie: BF_SESSION=123; path=/\r\n\r\n${sep}${ok}\r\n<iframe src=\"http://x#a=1#st=2\" id=\"app_content_1\">${sep}${ok}\r\np:1,\nts:2,cd:a,${sep}${ok}Set-Cookie: a=1;\r\nSet-Cookie:  b=2;\r\n\r\n${sep}${ok}\r\n<span class=\"normal\" id=\"wood\"><b>9</b></span>"
seed stages tab_in_amount "${sep}${sep}${sep}${sep}${ok}\r\n<span class=\"normal\" id=\"wood\">1\t2\n3</span><img src=\"ico_human.gif\">  7 <span><img x=\"ico_human.gif\"> 8 <span>"
seed stages closed_early "HTTP/1.1 200${sep}HTTP/1.1${sep}${sep}${ok}Set-Cookie: G=1"
seed stages hostile_values "${ok}Set-Cookie: BF_SESSION=1_x\rX: 1\r\nSet-Cookie: BF_SESSION=2_y;\r\n\r\n${sep}${ok}\r\n<iframe src=\"http://@\nX-Injected: 1/g#st=t\" id=\"app_content_1\">${sep}${ok}\r\np:1,ts:2,cd:a,${sep}${ok}Set-Cookie: SSID=ok\x01;\r\n\r\n${sep}${ok}\r\n<span class=\"normal\" id=\"wood\">1\x1b[2J</span><span class=\"normal\" id=\"stone\">$(printf '9%.0s' {1..70})</span>"

seed chunked whole 'a\r\n0123456789\r\n1F\r\n0123456789abcdef0123456789ABCDE\r\n0\r\n\r\n'
seed chunked extensions_trailers '5;name="v;x"\r\nhello\r\n2 \t;a\n, \n0;end\r\nX-Sum: 1\r\n\r\n'
seed chunked cut_in_data '5\r\nhello\r\n9\r\nwor'
seed chunked size_overflows '2\r\nok\r\n10000000000000000\r\nabc\r\n0\r\n\r\n'
seed chunked largest_size 'ffffffffffffffff\r\nabc'
seed chunked bad_line_ends '5\rhello\r\n3\r\nabc\r\r\n0\r\n'

# pattern: the first byte picks the search (0 member id, 1 frame, 2 address,
# 3 items, 4 the village page: its five fields, 5 population), the rest is the text.
seed pattern member_id '0BF_SESSION=12;BF_SESSION=034_x;'
seed pattern frame '1<p><iframe src="http://h/g#st=t" id="app_content_6598">'
seed pattern address '2http://h:1/p?q#st=a%2Bb&x=1'
seed pattern frame_https '1<p><iframe src="https://h/g#st=t" id="app_content_6598">'
seed pattern address_https '2httpss://x/https://h:1/p?q#st=a%2Bb&x=1'
seed pattern items '3throw 1;{p:11,ts:22,ts:3,cd:x_Y9,cd:z,}\np:1,ts:2,cd:a,'
seed pattern village '4<div><span class="normal" id="wood"><b>1</b></span><span class="normal" id="wood">1200</span>\n<span class="normal" id="rice">2 200</span><img src="ico_human.gif"> 340 <span>'
seed pattern population '5<img src="/i/ico_human>gif" alt="p"> 340 <span><img ico_human.gif x> 7 <span>'
