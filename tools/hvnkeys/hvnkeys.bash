# bash completion for hvnkeys, made from its command table by "hvnkeys --bash-completion"
_hvnkeys() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    if [ "$COMP_CWORD" -eq 1 ]; then COMPREPLY=($(compgen -W "generate show fingerprint bubblebabble public convert passphrase sign verify certify help --help --version" -- "$cur")); return; fi
    case ${COMP_WORDS[1]} in
        help) if [ "$COMP_CWORD" -eq 2 ]; then COMPREPLY=($(compgen -W "generate show fingerprint bubblebabble public convert passphrase sign verify certify" -- "$cur")); else COMPREPLY=(); fi ;;
        generate)
            case $prev in
                -t|--type) COMPREPLY=($(compgen -W "ed25519 ecdsa rsa dsa" -- "$cur")); return ;;
                -b|--bits) COMPREPLY=($(compgen -W "256 384 521 2048 3072 4096" -- "$cur")); return ;;
                -f|--format) COMPREPLY=($(compgen -W "pem openssh ppk pkcs8 xml" -- "$cur")); return ;;
                -C|--comment) COMPREPLY=(); return ;;
                --ppk-version) COMPREPLY=($(compgen -W "2 3" -- "$cur")); return ;;
                -o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                -N) COMPREPLY=(); return ;;
                --new-passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
            esac
            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W "-h --help -t --type -b --bits -f --format -C --comment --ppk-version -o --output -N --new-passphrase-file --force" -- "$cur")); return; fi
            COMPREPLY=() ;;
        show)
            case $prev in
                -P) COMPREPLY=(); return ;;
                --passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --kdf-limit) COMPREPLY=(); return ;;
            esac
            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W "-h --help --json -P --passphrase-file --kdf-limit" -- "$cur")); return; fi
            COMPREPLY=($(compgen -f -- "$cur")) ;;
        fingerprint)
            case $prev in
                -E) COMPREPLY=($(compgen -W "md5 sha1 sha256" -- "$cur")); return ;;
                -P) COMPREPLY=(); return ;;
                --passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --kdf-limit) COMPREPLY=(); return ;;
            esac
            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W "-h --help -E -v --visual -P --passphrase-file --kdf-limit" -- "$cur")); return; fi
            COMPREPLY=($(compgen -f -- "$cur")) ;;
        bubblebabble)
            case $prev in
                -P) COMPREPLY=(); return ;;
                --passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --kdf-limit) COMPREPLY=(); return ;;
            esac
            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W "-h --help -P --passphrase-file --kdf-limit" -- "$cur")); return; fi
            COMPREPLY=($(compgen -f -- "$cur")) ;;
        public)
            case $prev in
                -f|--format) COMPREPLY=($(compgen -W "openssh rfc4716 ssh1 pem" -- "$cur")); return ;;
                -C|--comment) COMPREPLY=(); return ;;
                -o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                -P) COMPREPLY=(); return ;;
                --passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --kdf-limit) COMPREPLY=(); return ;;
            esac
            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W "-h --help -f --format -C --comment -o --output --force -P --passphrase-file --kdf-limit" -- "$cur")); return; fi
            COMPREPLY=($(compgen -f -- "$cur")) ;;
        convert)
            case $prev in
                -f|--format) COMPREPLY=($(compgen -W "pem openssh ppk pkcs8 xml xml-public" -- "$cur")); return ;;
                -C|--comment) COMPREPLY=(); return ;;
                --ppk-version) COMPREPLY=($(compgen -W "2 3" -- "$cur")); return ;;
                -o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                -P) COMPREPLY=(); return ;;
                --passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --kdf-limit) COMPREPLY=(); return ;;
                -N) COMPREPLY=(); return ;;
                --new-passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
            esac
            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W "-h --help -f --format -C --comment --ppk-version -o --output --force -P --passphrase-file --kdf-limit -N --new-passphrase-file" -- "$cur")); return; fi
            COMPREPLY=($(compgen -f -- "$cur")) ;;
        passphrase)
            case $prev in
                -P) COMPREPLY=(); return ;;
                --passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --kdf-limit) COMPREPLY=(); return ;;
                -N) COMPREPLY=(); return ;;
                --new-passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
            esac
            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W "-h --help -P --passphrase-file --kdf-limit -N --new-passphrase-file" -- "$cur")); return; fi
            COMPREPLY=($(compgen -f -- "$cur")) ;;
        sign)
            case $prev in
                -n|--namespace) COMPREPLY=(); return ;;
                -f|--key) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                -O) COMPREPLY=($(compgen -W "hashalg=sha256 hashalg=sha512" -- "$cur")); return ;;
                -P) COMPREPLY=(); return ;;
                --passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --kdf-limit) COMPREPLY=(); return ;;
            esac
            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W "-h --help -n --namespace -f --key -O --force -P --passphrase-file --kdf-limit" -- "$cur")); return; fi
            COMPREPLY=($(compgen -f -- "$cur")) ;;
        verify)
            case $prev in
                -n|--namespace) COMPREPLY=(); return ;;
                -s|--signature) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                -f|--key) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                -I|--identity) COMPREPLY=(); return ;;
                -a|--allowed-signers) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                -P) COMPREPLY=(); return ;;
                --passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --kdf-limit) COMPREPLY=(); return ;;
            esac
            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W "-h --help -n --namespace -s --signature -f --key -I --identity -a --allowed-signers -P --passphrase-file --kdf-limit" -- "$cur")); return; fi
            COMPREPLY=($(compgen -f -- "$cur")) ;;
        certify)
            case $prev in
                -s|--ca) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                -I|--identity) COMPREPLY=(); return ;;
                -n|--principals) COMPREPLY=(); return ;;
                -V|--validity) COMPREPLY=(); return ;;
                -z|--serial) COMPREPLY=(); return ;;
                -O) COMPREPLY=(); return ;;
                -P) COMPREPLY=(); return ;;
                --passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --kdf-limit) COMPREPLY=(); return ;;
            esac
            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W "--help -s --ca -I --identity -n --principals -V --validity -h --host -z --serial -O -q --quiet --force -P --passphrase-file --kdf-limit" -- "$cur")); return; fi
            COMPREPLY=($(compgen -f -- "$cur")) ;;
        *) COMPREPLY=() ;;
    esac
}
complete -o filenames -F _hvnkeys hvnkeys
