' Every member of Keys by name, as a script calls it, on peer-made key files. Argument 0 is the
' work folder (peer files in it, expected values in its expect folder), argument 1 the prefix
' of the files this run writes there for the runner to check with the peers.
Dim out
out = workDir & "\" & WScript.Arguments(1)

' The public texts and digests of a slot against what the peers gave for that key.
Sub CheckKey(name, k, keyType, key)
    CheckEqual name & " BitCount", k.BitCount(keyType), Expected(key & ".bits")
    CheckEqual name & " PublicKeyOpenSSH", k.PublicKeyOpenSSH(keyType), Expected(key & ".openssh")
    CheckEqual name & " FingerPrint", HexBytes(k.FingerPrint(keyType)), Expected(key & ".md5")
    CheckEqual name & " FingerPrint SHA-1", HexBytes(k.FingerPrint(keyType, 1)), Expected(key & ".sha1")
    CheckEqual name & " BubbleBabble", k.BubbleBabble(keyType), Expected(key & ".bb")
    CheckEqual name & " PublicKeySSH", Lines(k.PublicKeySSH(keyType)), Lines(Expected(key & ".ssh2"))
    CheckEqual name & " PublicKey", HexBytes(k.PublicKey(keyType)), Expected(key & ".blob")
    CheckEqual name & " PublicKeyData", VarType(k.PublicKeyData(keyType)), vbArray + vbByte
    CheckEqual name & " FingerPrintData", VarType(k.FingerPrintData(keyType)), vbArray + vbByte
End Sub

Dim k, files, i, parts
Set k = NewKeys()
CheckEqual "Version", k.Version, "1.3.0.16"

' file | password ("-" for none, then omitted) | key type | expected key
files = Array( _
    "rsa.pem|-|0|rsa", "rsa_enc.pem|secret|0|rsa", "rsa.p12|secret|0|rsa", "rsa_legacy.p12|secret|0|rsa", _
    "rsa.ppk|secret|0|rsa", "rsa_ssh2.key|secret|0|rsa", "rsa_pkcs8.pem|secret|0|rsa", _
    "dsa.pem|-|1|dsa", "dsa.ppk|-|1|dsa", _
    "rsa_v3.ppk|secret|0|rsa", "rsa_argon2i.ppk|secret|0|rsa", "rsa_argon2d.ppk|secret|0|rsa", _
    "dsa_argon2id.ppk|secret|1|dsa")
For i = 0 To UBound(files)
    parts = Split(files(i), "|")
    Set k = NewKeys()
    On Error Resume Next
    If parts(1) = "-" Then
        k.Load workDir & "\" & parts(0)
    Else
        k.Load workDir & "\" & parts(0), parts(1)
    End If
    If Err.Number = 0 Then
        On Error GoTo 0
        CheckKey parts(0), k, CInt(parts(2)), parts(3)
    Else
        CheckNoError "Load " & parts(0)
        On Error GoTo 0
    End If
Next

Set k = NewKeys()
k.Load workDir & "\rsa.pem"
CheckEqual "PublicKeyRSA1", k.PublicKeyRSA1, Expected("rsa.rsa1")

' Generate: BitCount omitted is 1024, a numeric string is taken, anything else is the default.
k.Generate RSAkey
CheckEqual "Generate RSA, BitCount omitted", k.BitCount(RSAkey), 1024
k.Generate RSAkey, "2048"
CheckEqual "Generate RSA, BitCount ""2048""", k.BitCount(RSAkey), 2048
k.Generate DSAkey, 1024
CheckEqual "Generate DSA 1024", k.BitCount(DSAkey), 1024
CheckEqual "Generate DSA keeps the RSA slot", k.BitCount(RSAkey), 2048

' Save then Load, plain and encrypted; the runner checks the same files with the peers.
Dim saved
Set k = NewKeys()
k.Load workDir & "\rsa.pem"
k.Save RSAkey, out & "_rsa.pem"
' The password in a variable, as scripts pass it (a reference to the variable's VARIANT).
Dim password
password = "pass1234"
k.Save RSAkey, out & "_rsa_enc.pem", password
Set saved = NewKeys()
saved.Load out & "_rsa.pem"
CheckEqual "Save then Load", saved.PublicKeyOpenSSH(RSAkey), Expected("rsa.openssh")
Set saved = NewKeys()
saved.Load out & "_rsa_enc.pem", password
CheckEqual "Save encrypted then Load", saved.PublicKeyOpenSSH(RSAkey), Expected("rsa.openssh")
Set k = NewKeys()
k.Load workDir & "\dsa.pem"
k.Save DSAkey, out & "_dsa.pem"

' PublicKeySave then PublicKeyLoad: the public half only.
Set k = NewKeys()
k.Load workDir & "\rsa.pem"
k.PublicKeySave RSAkey, out & "_rsa_pub.pem"
Set saved = NewKeys()
saved.PublicKeyLoad out & "_rsa_pub.pem"
CheckEqual "PublicKeySave then PublicKeyLoad", saved.PublicKeyOpenSSH(RSAkey), Expected("rsa.openssh")
Set saved = NewKeys()
saved.PublicKeyLoad workDir & "\rsa.pub"
CheckEqual "PublicKeyLoad of an OpenSSH line", saved.FingerPrint(RSAkey), k.FingerPrint(RSAkey)

' XML both ways, with and without the private half.
Dim xml
xml = k.ToXmlString(RSAkey, True)
CheckTrue "ToXmlString with the private half", InStr(xml, "<RSAKeyValue>") = 1 And InStr(xml, "<D>") > 0
Set saved = NewKeys()
saved.FromXmlString xml
CheckEqual "FromXmlString private", saved.PrivateKey(RSAkey), k.PrivateKey(RSAkey)
xml = k.ToXmlString(RSAkey, False)
CheckEqual "ToXmlString public has no D", InStr(xml, "<D>"), 0
Set saved = NewKeys()
saved.FromXmlString xml
CheckEqual "FromXmlString public", saved.PublicKeyOpenSSH(RSAkey), Expected("rsa.openssh")

' PrivateKey get and put, both types; PrivateKeyData get.
Dim t, keyNames
keyNames = Array("rsa", "dsa")
For t = RSAkey To DSAkey
    Set k = NewKeys()
    k.Load workDir & "\" & keyNames(t) & ".pem"
    Set saved = NewKeys()
    saved.PrivateKey(t) = k.PrivateKey(t)
    CheckEqual "PrivateKey put " & keyNames(t), saved.PublicKeyOpenSSH(t), Expected(keyNames(t) & ".openssh")
    CheckEqual "PrivateKey round trip " & keyNames(t), saved.PrivateKey(t), k.PrivateKey(t)
    CheckEqual "PrivateKeyData " & keyNames(t), VarType(k.PrivateKeyData(t)), vbArray + vbByte
Next

Summary
