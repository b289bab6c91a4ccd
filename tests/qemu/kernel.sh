# shellcheck shell=bash
# The kernel and initramfs of the rigs that boot machines in qemu
# (tests/nfs, tests/power), sourced by their run scripts. Debian's kernel is
# fetched with apt-get download and unpacked, never installed; the
# initramfs is a busybox tree with the kernel modules a rig names. The
# caller defines skip (says why, exits 77).

# kernel_fetch CACHE DIR: the kernel that linux-image-amd64 depends on,
# downloaded into CACHE once and unpacked into DIR; sets KERNEL_VERSION.
kernel_fetch() {
    local cache=$1 dir=$2 package
    package=$(apt-cache depends linux-image-amd64 | awk '!found && /Depends: linux-image-[0-9]/ { print $2; found = 1 }')
    [[ -n $package ]] || skip "apt-cache knows no package linux-image-amd64 depends on"
    mkdir -p "$cache"
    local downloaded=("$cache/${package}"_*.deb)
    if [[ ! -e ${downloaded[0]} ]]; then
        (cd "$cache" && timeout 300 apt-get download "$package") >/dev/null 2>&1 ||
            skip "apt-get download $package failed"
        downloaded=("$cache/${package}"_*.deb)
    fi
    dpkg-deb -x "${downloaded[0]}" "$dir"
    KERNEL_VERSION=$(ls "$dir/lib/modules")
}

# copy_with_libraries TREE PATH: the dynamic program at path, and the
# libraries it needs, copied into the initramfs tree.
copy_with_libraries() {
    local tree=$1 path=$2 library
    install -D "$path" "$tree$path"
    for library in $(ldd "$path" | grep -o '/[^ ]*'); do
        [[ -e $tree$library ]] || install -D "$library" "$tree$library"
    done
}

# initramfs_modules KERNEL TREE NAME...: the modules NAME.ko of the kernel
# unpacked into KERNEL, with those they depend on (by the kernel's own
# modules.dep), copied into the tree, for the tree's modprobe.
initramfs_modules() {
    local kernel=$1 tree=$2 module names
    shift 2
    local modules=$kernel/lib/modules/$KERNEL_VERSION
    names=$(IFS='|' && echo "$*")
    busybox depmod -b "$kernel" "$KERNEL_VERSION"
    for module in $(awk -F': ' -v names="$names" '$0 ~ "/(" names ")\\.ko:" { sub(/:$/, "", $1); print $1; print $2 }' \
        "$modules/modules.dep" | tr ' ' '\n' | sort -u); do
        install -D -m 644 "$modules/$module" "$tree/lib/modules/$KERNEL_VERSION/$module"
    done
    busybox depmod -b "$tree" "$KERNEL_VERSION"
}

# initramfs_pack TREE FILE: the tree as a gzipped newc archive.
initramfs_pack() {
    (cd "$1" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$2"
}
