# bash completion for hvnkeys
_hvnkeys() {
    local cur prev words cword
    _init_completion 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        cword=$COMP_CWORD
        words=("${COMP_WORDS[@]}")
    }
    local commands="generate show fingerprint bubblebabble public convert passphrase sign verify certify help"
    if [ "$cword" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${words[1]}
    case $prev in
        -t|--type) COMPREPLY=($(compgen -W "rsa dsa" -- "$cur")); return ;;
        -b|--bits) COMPREPLY=($(compgen -W "1024 2048 3072 4096" -- "$cur")); return ;;
        -E) COMPREPLY=($(compgen -W "md5 sha1 sha256" -- "$cur")); return ;;
        -f|--format|--key|-s|-a)
            # Keys, signatures and allowed_signers files for the signing commands.
            case $command in sign|verify|certify) COMPREPLY=($(compgen -f -- "$cur")); return ;; esac
            [ "$prev" = -f ] || [ "$prev" = --format ] || return
            # The formats this build writes, from its own help.
            local formats
            if [ "$command" = public ]; then
                formats="openssh rfc4716 ssh1 pem"
            else
                formats=$("${words[0]}" "$command" --help 2>/dev/null | sed -n 's/^  -f \([a-z0-9-]*\).*/\1/p')
            fi
            COMPREPLY=($(compgen -W "$formats" -- "$cur")); return ;;
        -o|--output|--passphrase-file|--new-passphrase-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        -P|-N|-C|--comment|--ppk-version) return ;;
    esac
    if [[ $cur == -* ]]; then
        local options
        options=$("${words[0]}" "$command" --help 2>/dev/null | grep -oE '(^|[[ ])--?[a-zA-Z][a-zA-Z-]*' | tr -d ' [' | sort -u)
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _hvnkeys hvnkeys
