#!/usr/bin/env python3
"""Writes small seed files for the fuzz targets into fuzz/seeds/."""
import os, struct, zlib

here = os.path.dirname(os.path.abspath(__file__))
PROMPT = b'{"3":{"class_type":"KSampler","inputs":{"seed":42,"steps":20,"cfg":7.5,"sampler_name":"euler","positive":["6",0],"negative":["7",0],"model":["4",0]}},"4":{"class_type":"CheckpointLoaderSimple","inputs":{"ckpt_name":"m.safetensors"}},"6":{"class_type":"CLIPTextEncode","inputs":{"text":"a cat, (best:1.2)"}},"7":{"class_type":"CLIPTextEncode","inputs":{"text":"bad"}}}'
WORKFLOW = b'{"last_node_id":2,"nodes":[{"id":1,"type":"CLIPTextEncode","widgets_values":["a fox"],"inputs":[],"outputs":[{"links":[1]}]},{"id":2,"type":"KSampler","widgets_values":[5,"fixed",20,7,"euler","normal",1],"inputs":[{"name":"positive","link":1}]}],"links":[[1,1,0,2,1,"CONDITIONING"]]}'
PARAMS = b'a cat <lora:x:0.8>\nNegative prompt: dog\nSteps: 20, Sampler: Euler a, CFG scale: 7, Seed: 5, Model: m'

def write(sub, name, data):
    d = os.path.join(here, 'seeds', sub)
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, name), 'wb').write(data)

def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))

def box(t, p):
    return struct.pack('>I', len(p) + 8) + t + p

png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>II', 8, 8) + b'\x08\x06\0\0\0')
write('containers', 'comfy.png', png + chunk(b'tEXt', b'prompt\0' + PROMPT) + chunk(b'iTXt', b'workflow\0\x01\0en\0\0' + zlib.compress(WORKFLOW)) + chunk(b'IEND', b''))
write('containers', 'webui.png', png + chunk(b'tEXt', b'parameters\0' + PARAMS) + chunk(b'IEND', b''))
tkhd = box(b'tkhd', b'\0\0\0\x07' + b'\0' * 72 + struct.pack('>II', 640 << 16, 360 << 16))
ilst = box(b'ilst', box(b'\xa9cmt', box(b'data', b'\0\0\0\x01\0\0\0\0' + WORKFLOW)) + box(b'\xa9des', box(b'data', b'\0\0\0\x01\0\0\0\0' + PROMPT)))
write('containers', 'video.mp4', box(b'ftyp', b'isom\0\0\x02\0') + box(b'moov', box(b'trak', tkhd + box(b'mdia', b'\0' * 16)) + box(b'udta', box(b'meta', b'\0\0\0\0' + ilst))))
def syncsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])
for v in (3, 4):
    frames = b''
    for desc, val in ((b'prompt', PROMPT), (b'workflow', WORKFLOW)):
        d = b'\x03' + desc + b'\0' + val
        frames += b'TXXX' + (struct.pack('>I', len(d)) if v == 3 else syncsafe(len(d))) + b'\0\0' + d
    write('containers', 'tag%d.mp3' % v, b'ID3' + bytes([v, 0, 0]) + syncsafe(len(frames) + 16) + frames + b'\0' * 16)
exif = b'Exif\0\0II*\0\x08\0\0\0\x01\0\x69\x87\x04\0\x01\0\0\0\x1a\0\0\0\0\0\0\0'
uc = b'UNICODE\0' + PARAMS.decode().encode('utf-16-be')
exif += b'\x01\0\x86\x92\x07\0' + struct.pack('<I', len(uc)) + struct.pack('<I', 44) + b'\0\0\0\0' + uc
write('containers', 'exif.jpg', b'\xff\xd8' + b'\xff\xe1' + struct.pack('>H', len(exif) + 2) + exif + b'\xff\xc0\0\x11\x08\0\x10\0\x20\x03\x01\x22\0\x02\x11\x01\x03\x11\x01' + b'\xff\xda\0\x02\xff\xd9')
def riff(c, d):
    return c + struct.pack('<I', len(d)) + d + (b'\0' if len(d) % 2 else b'')
body = b'WEBP' + riff(b'VP8X', b'\x08\0\0\0\x3f\0\0\x1f\0\0') + riff(b'EXIF', exif[6:]) + riff(b'XMP ', b'<x>prompt: ' + PROMPT + b'</x>')
write('containers', 'image.webp', b'RIFF' + struct.pack('<I', len(body)) + body)
write('containers', 'video.webm', b'\x1a\x45\xdf\xa3' + b'\0' * 8 + b'\xb0\x82\x07\x80\xba\x82\x04\x38' + b'\0' * 4)
write('containers', 'audio.wav', b'RIFF\x24\0\0\0WAVEfmt ' + b'\0' * 16 + b'LIST' + PROMPT)
write('containers', 'notes.json', WORKFLOW)
write('comfyui', 'prompt.json', PROMPT)
write('comfyui', 'workflow.json', WORKFLOW)
write('comfyui', 'wrapper.json', b'{"prompt":' + PROMPT + b',"workflow":' + WORKFLOW + b'}')
write('sdwebui', 'params.txt', PARAMS)
write('novelai', 'comment.json', b'{"prompt":"1girl, {best}","uc":"bad","seed":-5,"steps":28,"scale":5,"sampler":"k_euler"}')
