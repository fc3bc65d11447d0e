# bash completion for zxpix-convert                         -*- shell-script -*-

_zxpix_convert() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    -h | --help | --version | --list-formats)
      return
      ;;
    -f | --format)
      COMPREPLY=($(compgen -W 'bmp jpg png gif' -- "$cur"))
      return
      ;;
    -d | --depth)
      COMPREPLY=($(compgen -W 'auto 24 16 8 4' -- "$cur"))
      return
      ;;
    -b | --blur)
      COMPREPLY=($(compgen -W 'horizontal-wind vertical-wind diagonal-down diagonal-up
        diffuse smooth' -- "$cur"))
      return
      ;;
    -z | --compression)
      COMPREPLY=($(compgen -W '{0..9}' -- "$cur"))
      return
      ;;
    --border)
      COMPREPLY=($(compgen -W '{0..7} black blue red magenta green cyan yellow white' \
        -- "$cur"))
      return
      ;;
    --scale)
      COMPREPLY=($(compgen -W '{1..8}' -- "$cur"))
      return
      ;;
    --flash-phase)
      COMPREPLY=($(compgen -W '0 1' -- "$cur"))
      return
      ;;
    --palette)
      COMPREPLY=($(compgen -W 'zxpix srgb pulsar orthodox alone electroscale' -- "$cur"))
      return
      ;;
    --gigascreen)
      COMPREPLY=($(compgen -W 'mix flicker interlace1 interlace2' -- "$cur"))
      return
      ;;
    --archive-charset)
      COMPREPLY=($(compgen -W 'cp437 cp850 cp866 cp1250 cp1251 cp1252 koi8-r utf-8' -- "$cur"))
      return
      ;;
    --read-as)
      # The keys of --list-formats.
      COMPREPLY=($(compgen -W 'screen ulaplus timex-hicolour timex-hires hrg gigascreen
        multiartist ifl mc4 mlt mc bsc bmc4 53c tricolor chr rgb ulaplus-hicolour hlr stellar nxi
        sl2 slr radastan sca hwflash s81 s80 specscii ss3 ss4 ssx sxg grf bsp' -- "$cur"))
      return
      ;;
    --tape-screens)
      COMPREPLY=($(compgen -W 'machine blocks' -- "$cur"))
      return
      ;;
    --loading-animation)
      COMPREPLY=($(compgen -W '1 2 5 10 25 50' -- "$cur"))
      return
      ;;
    --rom)
      _filedir rom
      return
      ;;
    --thumbnail)
      # The sizes that file managers ask for.
      COMPREPLY=($(compgen -W '128 256 512 1024' -- "$cur"))
      return
      ;;
    -o | --output-dir | --gallery)
      _filedir -d
      return
      ;;
    --contact-sheet)
      _filedir png
      return
      ;;
    # Numbers over a wide range: nothing worth listing.
    -s | --scanlines | -q | --quality | -j | --jobs)
      return
      ;;
  esac
  $split && return

  # After "--" every word is a path.
  local k
  for ((k = 1; k < cword; k++)); do
    if [[ ${words[k]} == -- ]]; then
      _filedir
      return
    fi
  done

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-h --help --version --list-formats -f --format -d --depth -b --blur
      -s --scanlines -q --quality -p --progressive -z --compression -o --output-dir
      -r --recursive -n --no-clobber -j --jobs --quiet --flash-phase --no-attributes --animate
      --scale --border --archive-charset --thumbnail --read-as --tape-screens --loading-animation
      --rom --report --unique --gallery --gallery-only --contact-sheet' -- "$cur"))
    return
  fi
  _filedir
} &&
  complete -F _zxpix_convert zxpix-convert
